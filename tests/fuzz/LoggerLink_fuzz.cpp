// Fuzz target: Logger32 messages with any parameters, once the link has an id,
// interleaved with refresh ticks, 1 ms sampler ticks (a CTS pulse train on a
// fake rotator port, or the simulation), manual turns, stops and new
// calibrations. Checks that every azimuth report carries 0..360, that the link
// posts nothing else to anything else, that RunState stays -1, 0 or +1 and
// agrees with the motor lines, and that the countdown and the averaging window
// stay within their ranges.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Calibration.h"
#include "core/Motor.h"
#include "core/Planner.h"
#include "core/Sampler.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/FakeWindow.h"
#include "fakes/RunningState.h"
#include "links/LoggerLink.h"

namespace {

using namespace kestrow;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "logger link fuzz: %s\n", what);
    std::abort();
}

constexpr WindowHandle kMainWindow = 0x1234;
constexpr WindowHandle kLoggerWindow = 0x5678;
constexpr std::int32_t kRotatorNumber = 4;
constexpr std::int32_t kEmulatorNumber = 2;
constexpr std::int32_t kMinInt32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// The CTS pulse train the rotator interface sends: a period in milliseconds,
// high for its first half; period 0 is a sensor that stopped.
struct PulseTrain {
    std::uint32_t periodMs = 0;
    std::uint32_t phaseMs = 0;
    bool Next() {
        if (periodMs == 0) return false;
        phaseMs = (phaseMs + 1) % periodMs;
        return phaseMs < periodMs / 2;
    }
};

// The motor lines of the rotator port, followed through the opener's log.
struct MotorLines {
    bool rts = true;  // both on: the motor is off
    bool dtr = true;
    std::size_t seen = 0;
    void Follow(const std::vector<std::string>& log) {
        for (; seen < log.size(); ++seen) {
            const std::string& entry = log[seen];
            if (entry == "COM4 SETRTS") rts = true;
            else if (entry == "COM4 CLRRTS") rts = false;
            else if (entry == "COM4 SETDTR") dtr = true;
            else if (entry == "COM4 CLRDTR") dtr = false;
        }
    }
};

struct Rig {
    explicit Rig(FuzzedDataProvider& data) : input(data) {}

    FuzzedDataProvider& input;
    testing::RunningState s;
    testing::FakeWindow window;
    testing::FakePortOpener opener;
    testing::FakeMessenger messenger;
    testing::FakeClock clock;
    Motor motor{s, opener, clock, window};
    Planner planner{s, motor};
    Sampler sampler{s, motor, clock};
    LoggerLink link{s, window, planner, messenger};
    std::shared_ptr<testing::FakePortScript> rotatorScript;
    PulseTrain pulses;
    MotorLines lines;
    std::size_t postsSeen = 0;

    void SamplerTicks(int count) {
        for (int i = 0; i < count; ++i) {
            if (rotatorScript) rotatorScript->modemStatus = pulses.Next() ? kMsCtsOn : 0;
            clock.AdvanceMs(1);
            sampler.SampleTick();
        }
    }

    void NewCalibration() {
        s.T000 = input.ConsumeIntegral<std::int32_t>();
        s.T180 = input.ConsumeIntegral<std::int32_t>();
        s.T360 = input.ConsumeIntegral<std::int32_t>();
        ComputeCalibration(s);
    }

    std::int32_t AnyParameter() {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: return input.ConsumeIntegralInRange<std::int32_t>(-20, 470);
            case 1: return input.ConsumeIntegral<std::int32_t>();
            case 2: return input.PickValueInArray({kMinInt32, -361, -11, -1, 0, 1, 360, 361, 450, 451, kMaxInt32});
            default: return input.ConsumeIntegralInRange<std::int32_t>(0, 2);
        }
    }

    void Message() {
        const std::uint32_t latestId = 0xC000u + std::uint32_t(messenger.registered.size());
        const std::uint8_t address = input.ConsumeIntegral<std::uint8_t>();
        const WindowHandle target = (address & 0x0F) == 0 ? WindowHandle(input.ConsumeIntegral<std::uint16_t>())
                                                          : kMainWindow;
        const std::uint32_t message = (address & 0xF0) == 0 ? input.ConsumeIntegral<std::uint32_t>()
                                      : (address & 0xF0) == 0x10 ? latestId - 1
                                                                 : latestId;
        const std::int32_t wParam = input.PickValueInArray({0, 0, 1, 2, 4, 101, 101, 101, 108, 108, 108, -1});
        const std::int32_t lParam = AnyParameter();
        link.LoggerMessageHook(target, message, wParam == -1 ? AnyParameter() : wParam, lParam);
    }

    // The refresh tick's steps that act on the azimuth and the motor.
    void RefreshTick() {
        RefreshCurrentAzimuth(s);
        if (s.EmulatorPortNumber == 0) link.AdvanceLoggerLink();
        planner.StartPendingMotion();
        planner.CorrectMove();
        planner.CheckTravelLimits();
    }

    void Step() {
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
            case 0: case 1: case 2: Message(); break;
            case 3: case 4: RefreshTick(); break;
            // Ticks are most of the cost of a run: longer stretches come from repeats.
            case 5:
                // Now and then the timer pauses before the ticks go on.
                if (input.ConsumeIntegralInRange<int>(0, 7) == 0) clock.AdvanceMs(input.ConsumeIntegralInRange<int>(0, 3000));
                SamplerTicks(input.ConsumeIntegralInRange<int>(1, 100));
                break;
            case 6:
                // The arrows, which the window offers only under a shown azimuth, or a stop.
                if (const int button = input.ConsumeIntegralInRange<int>(0, 2); button == 0)
                    planner.StopMotion();
                else
                    planner.RotateManually(button == 1 ? Ccw : Cw, Requester::User);
                break;
            case 7:
                pulses.periodMs = input.ConsumeIntegralInRange<std::uint32_t>(0, 400);
                if (rotatorScript) rotatorScript->modemStatusOk = input.ConsumeIntegralInRange<int>(0, 7) != 0;
                break;
            case 8:
                // Apply: a new calibration and speed.
                NewCalibration();
                s.SecondsPerTurn = input.ConsumeIntegralInRange<std::int32_t>(1, kMaxInt32);
                break;
            default:
                // The display's verdict when the pulses stop.
                s.CurrentAzimuth = kUnknownAzimuth;
                break;
        }
    }

    void Check() {
        const std::int32_t runState = s.RunState.load();
        Require(runState == Ccw || runState == Idle || runState == Cw, "RunState outside -1..1");
        if (rotatorScript) {
            lines.Follow(opener.log);
            const bool agree = runState == Idle  ? lines.rts && lines.dtr
                               : runState == Ccw ? lines.rts && !lines.dtr
                                                 : lines.dtr && !lines.rts;
            Require(agree, "the motor lines disagree with RunState");
        }
        Require(s.StopCountdown.load() >= -1, "countdown below -1");
        Require(s.AverageWindow.load() >= kMinAverageWindow && s.AverageWindow.load() <= kMaxAverageWindow,
                "averaging window out of range");
        for (; postsSeen < messenger.posts.size(); ++postsSeen) {
            const testing::FakeMessenger::Posted& p = messenger.posts[postsSeen];
            Require(p.window == kLoggerWindow, "a post to another window than Logger32's");
            Require(p.wParam == 1 || p.wParam == 2 || p.wParam == 4 || p.wParam == 108, "a post the link never makes");
            if (p.wParam == 108) {
                Require(s.EmulatorPort == nullptr, "an azimuth report while the emulator port serves the host");
                Require(p.lParam >= 0 && p.lParam <= 360, "an azimuth report outside 0..360");
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Rig rig(input);
    RotatorState& s = rig.s;

    const std::uint8_t setup = input.ConsumeIntegral<std::uint8_t>();
    s.RotatorPortNumber = 0;
    s.EmulatorPortNumber = 0;
    s.SecondsPerTurn = (setup & 0x01) ? input.ConsumeIntegralInRange<std::int32_t>(1, 1000000)
                                      : input.ConsumeIntegralInRange<std::int32_t>(30, 99);
    if (setup & 0x02) rig.NewCalibration();
    else ComputeCalibration(s);
    s.SimAzimuth.store(input.ConsumeFloatingPointInRange<double>(-1000.0, 1500.0));
    if (setup & 0x04) {
        s.RotatorPortNumber = kRotatorNumber;
        rig.rotatorScript = rig.opener.AddPort(kRotatorNumber);
        s.RotatorPort = rig.opener.Open(kRotatorNumber);
        rig.pulses.periodMs = input.ConsumeIntegralInRange<std::uint32_t>(0, 400);
    }
    if (setup & 0x08) {
        // With the emulator port open the link only records what it is sent.
        s.EmulatorPortNumber = kEmulatorNumber;
        rig.opener.AddPort(kEmulatorNumber);
        s.EmulatorPort = rig.opener.Open(kEmulatorNumber);
    }

    // Found, then announced as many times as the input says, then perhaps answered.
    rig.messenger.loggerWindow = kLoggerWindow;
    rig.link.SetMainWindow(kMainWindow);
    const int announcements = 1 + ((setup >> 5) & 0x03);
    for (int i = 0; i <= announcements; ++i) rig.link.AdvanceLoggerLink();
    if (setup & 0x80) rig.link.LoggerMessageHook(kMainWindow, 0xC000u + std::uint32_t(announcements), 0, 1);
    rig.RefreshTick();
    rig.Check();

    while (input.remaining_bytes() > 0) {
        rig.Step();
        rig.Check();
    }
    rig.link.NotifyLoggerClosing();
    rig.Check();
    return 0;
}
