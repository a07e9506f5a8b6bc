// A jammed rotator under a host that repeats its requests, in virtual time:
// the watchdog's halt holds every host off the motor until the user acts at
// the window, and the user's own restart is judged afresh.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "links/EmulatorProtocol.h"
#include "links/N1mmRotorProtocol.h"
#include "links/RotctlProtocol.h"
#include "model/ClosedLoop.h"

namespace kestrow {
namespace {

using testing::ClosedLoop;

constexpr long long kTenMinutesMs = 10 * 60 * 1000;

struct RepeatingHost {
    const char* name;
    long long everyMs;
    // Asks for a move toward azimuth (a little further each time, as a
    // tracker's pass would), through the host's own protocol.
    std::function<void(ClosedLoop&, int azimuth)> ask;
};

void PrintTo(const RepeatingHost& host, std::ostream* os) { *os << host.name; }

std::string RotctlLine(ClosedLoop& loop, const std::string& line) {
    RotctlInterpreter rotctl(loop.state, loop.window, loop.planner, "Kestrow");
    RotctlSession session(rotctl);
    std::string out;
    session.Receive(line, out);
    return out;
}

const RepeatingHost kHosts[] = {
    {"tracking rotctld client (P every 0.8 s)", 800,
     [](ClosedLoop& loop, int azimuth) { RotctlLine(loop, "P " + std::to_string(azimuth) + " 0\n"); }},
    {"serial M every second", 1000,
     [](ClosedLoop& loop, int azimuth) {
         EmulatorProtocol emulator(loop.state, loop.window, loop.planner);
         emulator.Receive("M" + std::to_string(azimuth) + "\r");
         emulator.ParseCommands();
     }},
    {"N1MM turns every 2 s", 2000,
     [](ClosedLoop& loop, int azimuth) {
         N1mmRotorInterpreter n1mm(loop.state, loop.window, loop.planner);
         n1mm.Run("<N1MMRotor><rotor>Kestrow</rotor><goazi>" + std::to_string(azimuth) +
                  ".0</goazi><offset>0.0</offset><bidirectional>0</bidirectional></N1MMRotor>");
     }},
    {"rotctld manual M every second", 1000,
     [](ClosedLoop& loop, int) { RotctlLine(loop, "M 16 0\n"); }},
};

class HostHold : public ::testing::TestWithParam<RepeatingHost> {};

TEST_P(HostHold, AJammedRotatorIsNeverDrivenAgainUntilTheUserActs) {
    const RepeatingHost& host = GetParam();
    ClosedLoop loop;
    loop.Settle();
    loop.model.SetJammed(true);
    long long firstHaltMs = -1, drivenAfterHaltMs = 0, nextAskMs = loop.nowMs;
    int asks = 0;
    const long long endMs = loop.nowMs + kTenMinutesMs;
    while (loop.nowMs < endMs) {
        if (loop.nowMs >= nextAskMs) {
            host.ask(loop, 300 + ++asks % 20);
            nextAskMs += host.everyMs;
        }
        loop.RunMs(1);
        if (firstHaltMs < 0 && loop.watchdog.Fault() == MotionFault::Stall) firstHaltMs = loop.nowMs;
        if (firstHaltMs >= 0 && loop.model.Command() != 0) ++drivenAfterHaltMs;
    }
    ASSERT_GE(firstHaltMs, 0) << "the stall check halted the jammed motor";
    EXPECT_EQ(drivenAfterHaltMs, 0) << "ms the jammed motor was driven after the first halt";
    EXPECT_TRUE(loop.state.HostStartsHeld);
    EXPECT_EQ(RotctlLine(loop, "P 90 0\n"), "RPRT -9\n") << "a held host hears why";

    // The user acts: the hosts are free again, and the user's restart runs
    // until the watchdog judges it stalled too.
    loop.watchdog.ReleaseHosts();
    ASSERT_TRUE(loop.planner.RotateManually(Cw, Requester::User));
    loop.RunMs(100);
    EXPECT_NE(loop.model.Command(), 0) << "the user's restart drives the motor";
    loop.RunMs(10000);
    EXPECT_EQ(loop.model.Command(), 0);
    EXPECT_EQ(loop.watchdog.Fault(), MotionFault::Stall) << "judged afresh";
    EXPECT_TRUE(loop.state.HostStartsHeld);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostHold, ::testing::ValuesIn(kHosts));

// A host that asks while the motor turns freely is never held: only a halt holds.
TEST(HostHoldAlone, AHealthyRotatorUnderATrackerIsNeverHeld) {
    ClosedLoop loop;
    loop.Settle();
    int asks = 0;
    for (long long t = 0; t < 120000; t += 800) {
        RotctlLine(loop, "P " + std::to_string(300 + ++asks % 20) + " 0\n");
        loop.RunMs(800);
        ASSERT_FALSE(loop.state.HostStartsHeld) << "at " << t << " ms";
    }
}

}  // namespace
}  // namespace kestrow
