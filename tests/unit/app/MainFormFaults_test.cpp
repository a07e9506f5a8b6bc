// What the window does when the rotator control cannot trust itself: a
// stopped sampler, motor lines that refuse, an error in the sampler or in
// the Logger32 hook, a rotator port missing, an average not yet made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/MainForm.h"
#include "core/Calibration.h"
#include "fakes/FormFakes.h"

namespace kestrow {
namespace {

using namespace kestrow::testing;

constexpr WindowHandle kMainWindow = 0x1234;

class MainFormFaultTest : public ::testing::Test, protected FormFakes {
protected:
    void Create() { form.FormCreate("C:\\Kestrow\\kestrow.exe", kMainWindow); }
    void CreateWithRotatorPort() {
        profile.Set("PORTS", "ROTATOR", "4");
        rotator = ports.AddPort(4);
        Create();
    }
    RotatorState& S() { return form.State(); }
    void SamplerTicks(int count) {
        for (int i = 0; i < count; ++i) {
            clock.AdvanceMs(1);
            timer.tick();
        }
    }
    // A refresh tick 100 ms after the last one, the sampler running meanwhile.
    void Refresh() {
        SamplerTicks(100);
        form.Timer1Timer();
    }
    // Pulses as the sampler would have averaged them just now: azimuth 180.
    void FreshAverage() {
        S().PeriodValue.store(600);
        S().PulseFrequency.store(1.0 / 600);
        S().LastHighMs.store(30);
        S().MsSinceEdge.store(0);
        S().AverageStampUs.store(clock.NowMicroseconds());
    }
    bool ArrowsRed() const {
        return window.BackColor(Control::Label1) == clRed && window.BackColor(Control::Label2) == clRed;
    }
    bool HintStartsWith(const std::string& text) const {
        return window.hints.at(Control::Label5).rfind(text, 0) == 0;
    }
    std::size_t Count(const std::string& entry, std::size_t from = 0) const {
        return std::size_t(std::count(ports.log.begin() + std::ptrdiff_t(from), ports.log.end(), entry));
    }

    MainForm form{Platform()};
    std::shared_ptr<FakePortScript> rotator;
};

TEST_F(MainFormFaultTest, AStoppedSamplerMakesTheAzimuthUnknownAndStopsTheMotion) {
    Create();
    Refresh();
    form.Label1Click();
    ASSERT_EQ(S().RunState.load(), Cw);
    clock.AdvanceMs(150);  // the sampler silent for a refresh period and a half: still alive
    form.Timer1Timer();
    ASSERT_EQ(S().RunState.load(), Cw);
    clock.AdvanceMs(1);  // a moment longer: stalled
    form.Timer1Timer();
    EXPECT_EQ(window.Caption(Control::Label5), "???");
    EXPECT_EQ(S().RunState.load(), Idle);
    EXPECT_TRUE(ArrowsRed());
    EXPECT_TRUE(HintStartsWith(FaultText(MotionFault::SamplerStopped)));
    // The sampler runs again: the azimuth is back, the fault shown until a motion starts.
    Refresh();
    EXPECT_EQ(window.Caption(Control::Label5), "180");
    EXPECT_TRUE(ArrowsRed());
    clock.AdvanceMs(kSettleMs);  // the motor rests after the stop
    form.Label2Click();
    Refresh();
    EXPECT_FALSE(ArrowsRed());
    EXPECT_EQ(window.hints.at(Control::Label5), "Left click to stop.\nRight click to toggle calibration panel");
}

TEST_F(MainFormFaultTest, NoAverageYetOrAStaleOneIsNoAzimuth) {
    CreateWithRotatorPort();
    // After the first falling edge: pulses are there, but nothing is averaged yet.
    S().LastHighMs.store(30);
    S().MsSinceEdge.store(10);
    Refresh();
    EXPECT_EQ(window.Caption(Control::Label5), "???");
    EXPECT_FALSE(AzimuthKnown(S().CurrentAzimuth));
    FreshAverage();
    Refresh();
    EXPECT_EQ(window.Caption(Control::Label5), "180");
    // Pulses still come, but for 2 s no period was kept (every one spanned a pause).
    S().MsSinceEdge.store(0);
    clock.AdvanceMs(1900);
    Refresh();
    EXPECT_EQ(window.Caption(Control::Label5), "???");
}

TEST_F(MainFormFaultTest, AHaltWhoseLinesFailIsRetriedEveryTickAndNothingStartsMeanwhile) {
    CreateWithRotatorPort();
    FreshAverage();
    Refresh();
    form.Label1Click();
    ASSERT_EQ(S().RunState.load(), Cw);

    rotator->lineChangesOk = false;
    form.Label5MouseDown(MouseButton::Left);
    EXPECT_EQ(S().RunState.load(), Idle);
    EXPECT_TRUE(S().HaltPending.load());
    const std::size_t afterStop = ports.log.size();
    FreshAverage();
    Refresh();
    FreshAverage();
    Refresh();
    EXPECT_EQ(Count("COM4 SETRTS failed", afterStop), 2u) << "one try a tick";
    EXPECT_TRUE(ArrowsRed());
    EXPECT_TRUE(HintStartsWith(FaultText(MotionFault::LinesFailed)));
    form.Label1Click();
    EXPECT_EQ(S().RunState.load(), Idle) << "no motion while the lines do not obey";

    rotator->lineChangesOk = true;
    const std::size_t beforeRetry = ports.log.size();
    FreshAverage();
    Refresh();
    EXPECT_FALSE(S().HaltPending.load());
    EXPECT_EQ(Count("COM4 SETRTS", beforeRetry), 1u);
    EXPECT_EQ(Count("COM4 SETDTR", beforeRetry), 1u);
    clock.AdvanceMs(kSettleMs);
    FreshAverage();
    form.Label1Click();
    EXPECT_EQ(S().RunState.load(), Cw);
}

TEST_F(MainFormFaultTest, AStallHaltWhoseLinesFailShowsBothTheLinesAndTheStall) {
    CreateWithRotatorPort();
    FreshAverage();
    Refresh();
    form.Label1Click();
    ASSERT_EQ(S().RunState.load(), Cw);
    // The rotator never leaves 180, and the halt the watchdog makes is refused.
    rotator->lineChangesOk = false;
    for (int tick = 0; tick < 100 && !S().HaltPending.load(); ++tick) {
        FreshAverage();
        Refresh();
    }
    ASSERT_TRUE(S().HaltPending.load());
    const std::string expected =
        FaultText(MotionFault::LinesFailed) + " " + FaultText(MotionFault::Stall);
    EXPECT_TRUE(HintStartsWith(expected)) << window.hints.at(Control::Label5);
    // Still both while the retries fail, and once the halt went through.
    FreshAverage();
    Refresh();
    EXPECT_TRUE(HintStartsWith(expected)) << window.hints.at(Control::Label5);
    rotator->lineChangesOk = true;
    FreshAverage();
    Refresh();
    EXPECT_FALSE(S().HaltPending.load());
    EXPECT_TRUE(HintStartsWith(expected)) << window.hints.at(Control::Label5);
    EXPECT_TRUE(ArrowsRed());
}

TEST_F(MainFormFaultTest, AStartWhoseLinesFailGoesBackToIdle) {
    CreateWithRotatorPort();
    FreshAverage();
    Refresh();
    rotator->lineChangesOk = false;
    form.Label2Click();
    EXPECT_EQ(S().RunState.load(), Idle);
    EXPECT_EQ(window.Caption(Control::Label2), "<") << "no turning arrow for a motion that did not start";
    FreshAverage();
    Refresh();
    EXPECT_TRUE(ArrowsRed());
}

TEST_F(MainFormFaultTest, AnErrorInTheSamplerHaltsAtOnceAndIsShown) {
    CreateWithRotatorPort();
    FreshAverage();
    Refresh();
    form.Label1Click();
    S().StopCountdown.store(5000);
    rotator->modemStatusThrows = true;
    const std::size_t before = ports.log.size();
    SamplerTicks(1);
    EXPECT_EQ(S().RunState.load(), Idle);
    EXPECT_EQ(S().StopCountdown.load(), -1);
    EXPECT_EQ(std::vector<std::string>(ports.log.begin() + std::ptrdiff_t(before), ports.log.end()),
              (std::vector<std::string>{"COM4 SETRTS", "COM4 SETDTR"}));
    rotator->modemStatusThrows = false;
    FreshAverage();
    Refresh();
    EXPECT_TRUE(ArrowsRed());
    EXPECT_TRUE(HintStartsWith(FaultText(MotionFault::InternalError) + " in the 1 ms timer"));
}

// An exception in every sampler tick would otherwise let a host restart the
// motor between two of them: the relays would chatter once a millisecond.
TEST_F(MainFormFaultTest, ASamplerErrorGatesEveryStartTillTheTickThenHoldsTheHosts) {
    CreateWithRotatorPort();
    FreshAverage();
    Refresh();
    form.Label1Click();
    rotator->modemStatusThrows = true;
    SamplerTicks(1);
    ASSERT_EQ(S().RunState.load(), Idle);
    clock.AdvanceMs(kSettleMs);
    form.Label2Click();
    EXPECT_EQ(S().RunState.load(), Idle) << "no start before the window saw the error";
    rotator->modemStatusThrows = false;
    FreshAverage();
    Refresh();
    EXPECT_TRUE(S().HostStartsHeld);
    EXPECT_NE(window.hints.at(Control::Label5).find(HoldText()), std::string::npos);
    form.Label2Click();
    EXPECT_EQ(S().RunState.load(), Ccw) << "the user's own start";
    EXPECT_FALSE(S().HostStartsHeld);
}

// A sampler that stops halts a motion and holds the hosts; at rest it halts
// nothing and holds no one. The hint says what frees them; each of the
// user's three acts does, a right click on the azimuth does not.
TEST_F(MainFormFaultTest, ASamplerStoppedMidMotionHoldsTheHostsUntilTheUserActs) {
    Create();
    Refresh();
    clock.AdvanceMs(151);
    form.Timer1Timer();
    ASSERT_TRUE(HintStartsWith(FaultText(MotionFault::SamplerStopped)));
    EXPECT_FALSE(S().HostStartsHeld) << "nothing was halted";

    const std::function<void()> acts[] = {
        [&] { form.Label1Click(); },
        [&] { form.Label2Click(); },
        [&] { form.Button1Click(); },
        [&] { form.Label5MouseDown(MouseButton::Left); },
    };
    for (const auto& act : acts) {
        Refresh();
        clock.AdvanceMs(kSettleMs);
        form.Label1Click();
        ASSERT_EQ(S().RunState.load(), Cw);
        clock.AdvanceMs(151);
        form.Timer1Timer();
        ASSERT_EQ(S().RunState.load(), Idle);
        EXPECT_TRUE(S().HostStartsHeld);
        Refresh();
        EXPECT_NE(window.hints.at(Control::Label5).find(HoldText()), std::string::npos);
        form.Label5MouseDown(MouseButton::Right);
        EXPECT_TRUE(S().HostStartsHeld) << "the panel's click frees nothing";
        form.Label5MouseDown(MouseButton::Right);
        act();
        EXPECT_FALSE(S().HostStartsHeld);
        Refresh();
        EXPECT_EQ(window.hints.at(Control::Label5).find(HoldText()), std::string::npos);
        form.Label5MouseDown(MouseButton::Left);
    }
}

TEST_F(MainFormFaultTest, AnErrorInTheLoggerHookHaltsAndIsShown) {
    Create();
    messenger.loggerWindow = 0x99;
    Refresh();  // finds Logger32
    Refresh();  // announces
    ASSERT_EQ(messenger.posts.size(), 1u);
    const std::uint32_t id = messenger.posts[0].message;
    form.Label1Click();
    ASSERT_EQ(S().RunState.load(), Cw);
    messenger.postThrows = true;
    EXPECT_TRUE(form.ApplicationMessage(kMainWindow, id, 0, 1));  // the confirmation posts: it throws
    EXPECT_EQ(S().RunState.load(), Idle);
    EXPECT_TRUE(ArrowsRed());
    EXPECT_TRUE(HintStartsWith(FaultText(MotionFault::InternalError) + " in the Logger32 link: post failed"));
}

TEST_F(MainFormFaultTest, AnErrorInTheRefreshTickHaltsIsShownAndTheNextTickRuns) {
    Create();
    messenger.loggerWindow = 0x99;
    Refresh();  // finds Logger32; its announcement is posted in the next tick
    form.Label1Click();
    ASSERT_EQ(S().RunState.load(), Cw);
    messenger.postThrows = true;
    EXPECT_NO_THROW(Refresh());
    EXPECT_EQ(S().RunState.load(), Idle);
    EXPECT_TRUE(ArrowsRed());
    EXPECT_TRUE(HintStartsWith(FaultText(MotionFault::InternalError) + " in the refresh tick: post failed"));
    EXPECT_TRUE(S().HostStartsHeld);
    messenger.postThrows = false;
    window.SetCaption(Control::Label5, "");
    Refresh();
    EXPECT_EQ(window.Caption(Control::Label5), FormatAzimuth(S().CurrentAzimuth)) << "the next tick ran";
}

TEST_F(MainFormFaultTest, AMissingRotatorPortIsNoSimulatedRotator) {
    profile.Set("PORTS", "ROTATOR", "4");  // no such port
    Create();
    EXPECT_FALSE(AzimuthKnown(S().CurrentAzimuth));
    EXPECT_FALSE(window.timerEnabled);
    form.Label1Click();
    window.TypeText(Control::SpinEdit1, "90");
    form.Button1Click();
    EXPECT_EQ(S().RunState.load(), Idle);
    // Even a refresh tick (none runs while the box held the timer off) finds no azimuth.
    Refresh();
    EXPECT_EQ(window.Caption(Control::Label5), "???");
}

// Every road out ends with lines that drive nothing: the close releases them.
TEST_F(MainFormFaultTest, CloseAfterAnEmergencyStopReleasesTheLines) {
    CreateWithRotatorPort();
    FreshAverage();
    Refresh();
    form.Label2Click();
    const std::size_t before = ports.log.size();
    form.EmergencyStop();
    EXPECT_EQ(S().RunState.load(), Idle);
    form.FormClose();
    EXPECT_EQ(std::vector<std::string>(ports.log.begin() + std::ptrdiff_t(before), ports.log.end()),
              (std::vector<std::string>{"COM4 SETRTS", "COM4 SETDTR", "COM4 CLRRTS", "COM4 CLRDTR", "COM4 CloseHandle"}));
}

}  // namespace
}  // namespace kestrow
