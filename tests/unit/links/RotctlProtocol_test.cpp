#include "links/RotctlProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Calibration.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeSerialPort.h"
#include "fakes/FakeWindow.h"
#include "fakes/RunningState.h"

namespace kestrow {
namespace {

using testing::FakeClock;
using testing::FakePortOpener;
using testing::FakeWindow;
using testing::RunningState;

const std::string kInfo = "Kestrow 1.0";

// The real motor and planner in simulation behind one connection's session.
class RotctlFixture : public ::testing::Test {
protected:
    RotctlFixture() {
        s.RotatorPortNumber = 0;
        s.SecondsPerTurn = 55;
        s.CurrentAzimuth = 180;
    }

    std::string Send(const std::string& bytes) {
        std::string out;
        open = session.Receive(bytes, out);
        return out;
    }

    RunningState s;
    FakeWindow window;
    FakeClock clock;
    FakePortOpener opener;
    Motor motor{s, opener, clock, window};
    Planner planner{s, motor};
    RotctlInterpreter interpreter{s, window, planner, kInfo};
    RotctlSession session{interpreter};
    bool open = true;
};

// ---- numbers ----------------------------------------------------------------

struct NumberCase {
    const char* word;
    std::optional<double> value;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.word << '"'; }

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, ParseAsClientsWriteThem) {
    const NumberCase& c = GetParam();
    const std::optional<double> parsed = ParseRotctlNumber(c.word);
    ASSERT_EQ(parsed.has_value(), c.value.has_value());
    if (c.value) {
        EXPECT_DOUBLE_EQ(*parsed, *c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Numbers,
    ::testing::Values(NumberCase{"90", 90.0}, NumberCase{"90.000000", 90.0}, NumberCase{"123.400002", 123.400002},
                      NumberCase{"123,45", 123.45}, NumberCase{"-5", -5.0}, NumberCase{"+7.5", 7.5},
                      NumberCase{".5", 0.5}, NumberCase{"5.", 5.0}, NumberCase{"0", 0.0},
                      NumberCase{"", std::nullopt}, NumberCase{".", std::nullopt}, NumberCase{"-", std::nullopt},
                      NumberCase{"abc", std::nullopt}, NumberCase{"9O", std::nullopt},
                      NumberCase{"1e2", std::nullopt}, NumberCase{"1.2.3", std::nullopt},
                      NumberCase{"1,2,3", std::nullopt}, NumberCase{"nan", std::nullopt},
                      NumberCase{"inf", std::nullopt}, NumberCase{"0x10", std::nullopt},
                      NumberCase{"--1", std::nullopt}));

// ---- lines and their replies ------------------------------------------------

struct LineCase {
    const char* name;
    std::string bytes;
    std::string replies;
    std::int32_t target;    // TargetAzimuth afterwards
    std::int32_t runState;  // RunState afterwards
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Lines : public RotctlFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, GetTheirReplyAndEffect) {
    const LineCase& c = GetParam();
    EXPECT_EQ(Send(c.bytes), c.replies);
    EXPECT_EQ(s.TargetAzimuth, c.target);
    EXPECT_EQ(s.RunState.load(), c.runState);
    EXPECT_TRUE(open);
}

const std::string kDumpState =
    "1\n1\nmin_az=0.000000\nmax_az=450.000000\nmin_el=0.000000\nmax_el=90.000000\nsouth_zero=0\nrot_type=Az\ndone\n";

INSTANTIATE_TEST_SUITE_P(
    Commands, Lines,
    ::testing::Values(
        LineCase{"DumpState", "\\dump_state\n", kDumpState, -1, Idle},
        LineCase{"GetPos", "p\n", "180.00\n0.00\n", -1, Idle},
        LineCase{"GetPosLong", "\\get_pos\n", "180.00\n0.00\n", -1, Idle},
        LineCase{"SetPosAsRotctl", "P 90.000000 0.000000\n", "RPRT 0\n", 90, Ccw},
        LineCase{"SetPosLong", "\\set_pos 300 10\n", "RPRT 0\n", 300, Cw},
        LineCase{"SetPosGpredict", "P 200.00 45.00\n", "RPRT 0\n", 200, Cw},
        LineCase{"SetPosComma", "P 200,60 12,00\n", "RPRT 0\n", 201, Cw},
        LineCase{"SetPosRoundsHalfToEven", "P 90.5 0\n", "RPRT 0\n", 90, Ccw},
        LineCase{"SetPosSinglePrecision", "P 123.400002 0.000000\n", "RPRT 0\n", 123, Ccw},
        LineCase{"SetPosLowBound", "P 0 0\n", "RPRT 0\n", 0, Ccw},
        LineCase{"SetPosHighBound", "P 450 0\n", "RPRT 0\n", 450, Cw},
        LineCase{"SetPosAbove", "P 450.01 0\n", "RPRT -1\n", -1, Idle},
        LineCase{"SetPosBelow", "P -0.5 0\n", "RPRT -1\n", -1, Idle},
        LineCase{"SetPosLetters", "P abc 0\n", "RPRT -1\n", -1, Idle},
        LineCase{"SetPosElevationLetters", "P 90 x\n", "RPRT -1\n", -1, Idle},
        LineCase{"SetPosMissingElevation", "P 90\n", "RPRT -1\n", -1, Idle},
        LineCase{"SetPosMissingBoth", "P\n", "RPRT -1\n", -1, Idle},
        LineCase{"SetPosExtra", "P 90 0 5\n", "RPRT -1\n", -1, Idle},
        LineCase{"MissingArgumentDoesNotSwallowTheNextLine", "P 90\np\n", "RPRT -1\n180.00\n0.00\n", -1, Idle},
        LineCase{"StopIdle", "S\n", "RPRT 0\n", -1, Idle},
        LineCase{"StopLong", "\\stop\n", "RPRT 0\n", -1, Idle},
        LineCase{"StopExtra", "S 1\n", "RPRT -1\n", -1, Idle},
        LineCase{"ParkUnset", "K\n", "RPRT -11\n", -1, Idle},
        LineCase{"MoveCcw", "M 8 50\n", "RPRT 0\n", -1, Ccw},
        LineCase{"MoveCw", "M 16 50\n", "RPRT 0\n", -1, Cw},
        LineCase{"MoveNames", "\\move CCW 0\n", "RPRT 0\n", -1, Ccw},
        LineCase{"MoveRight", "M right 5\n", "RPRT 0\n", -1, Cw},
        LineCase{"MoveLeft", "M LEFT 5\n", "RPRT 0\n", -1, Ccw},
        LineCase{"MoveOtherDirection", "M 2 50\n", "RPRT -1\n", -1, Idle},
        LineCase{"MoveDirectionPadded", "M 08 50\n", "RPRT -1\n", -1, Idle},
        LineCase{"MoveNoSpeed", "M 8\n", "RPRT -1\n", -1, Idle},
        LineCase{"MoveSpeedLetters", "M 8 fast\n", "RPRT -1\n", -1, Idle},
        LineCase{"Info", "_\n", kInfo + "\n", -1, Idle},
        LineCase{"InfoLong", "\\get_info\n", kInfo + "\n", -1, Idle},
        LineCase{"InfoExtra", "_ x\n", "RPRT -1\n", -1, Idle},
        LineCase{"DumpStateExtra", "\\dump_state 1\n", "RPRT -1\n", -1, Idle},
        LineCase{"Unknown", "Z\n", "RPRT -4\n", -1, Idle},
        LineCase{"UnknownLong", "\\foo\n", "RPRT -4\n", -1, Idle},
        LineCase{"ResetNotImplemented", "R 1\n", "RPRT -4\n", -1, Idle},
        LineCase{"ResetWithoutArgument", "R\n", "RPRT -4\n", -1, Idle},
        LineCase{"CaseMatters", "k\n", "RPRT -4\n", -1, Idle},
        LineCase{"CommandGluedToArgument", "P90 0\n", "RPRT -4\n", -1, Idle},
        LineCase{"BackslashAlone", "\\\n", "RPRT -4\n", -1, Idle},
        LineCase{"Blank", "\n", "", -1, Idle},
        LineCase{"BlanksAndTabs", " \t \n", "", -1, Idle},
        LineCase{"CrOnly", "\r", "", -1, Idle},
        LineCase{"CrLf", "p\r\n", "180.00\n0.00\n", -1, Idle},
        LineCase{"CrEnds", "p\rp\r", "180.00\n0.00\n180.00\n0.00\n", -1, Idle},
        LineCase{"LeadingBlanks", "  p  \n", "180.00\n0.00\n", -1, Idle},
        LineCase{"UnfinishedLineWaits", "p", "", -1, Idle},
        LineCase{"SeveralInOneRead", "P 90 0\np\nS\n", "RPRT 0\n180.00\n0.00\nRPRT 0\n", 90, Idle},
        LineCase{"ExtendedGetPos", "+p\n", "get_pos:\nAzimuth: 180.00\nElevation: 0.00\nRPRT 0\n", -1, Idle},
        LineCase{"ExtendedSemicolon", ";p\n", "get_pos:;Azimuth: 180.00;Elevation: 0.00;RPRT 0\n", -1, Idle},
        LineCase{"ExtendedBar", "|\\get_pos\n", "get_pos:|Azimuth: 180.00|Elevation: 0.00|RPRT 0\n", -1, Idle},
        LineCase{"ExtendedComma", ",S\n", "stop:,RPRT 0\n", -1, Idle},
        LineCase{"ExtendedSetPos", "+P 120 0\n", "set_pos: 120 0\nRPRT 0\n", 120, Ccw},
        LineCase{"ExtendedSetPosOutOfRange", "+P 500 0\n", "set_pos: 500 0\nRPRT -1\n", -1, Idle},
        LineCase{"ExtendedInfo", "+_\n", "get_info:\nInfo: " + kInfo + "\nRPRT 0\n", -1, Idle},
        LineCase{"ExtendedPark", "+K\n", "park:\nRPRT -11\n", -1, Idle},
        LineCase{"ExtendedUnknown", "+Z\n", "RPRT -4\n", -1, Idle},
        LineCase{"ExtendedNothing", "+\n", "RPRT -4\n", -1, Idle},
        LineCase{"ExtendedDumpStateAsCqrlog", "+\\dump_state\n\n",
                 "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 1\nMinimum Azimuth: 0.000000\n"
                 "Maximum Azimuth: 450.000000\nMinimum Elevation: 0.000000\nMaximum Elevation: 90.000000\n"
                 "South Zero: 0\nrot_type=Az\ndone\nRPRT 0\n",
                 -1, Idle}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- framing across reads ---------------------------------------------------

TEST_F(RotctlFixture, LineSplitOverReadsRunsOnceComplete) {
    EXPECT_EQ(Send("P 9"), "");
    EXPECT_EQ(Send("0.0"), "");
    EXPECT_EQ(Send("0 0"), "");
    EXPECT_EQ(s.TargetAzimuth, -1);
    EXPECT_EQ(Send("\np"), "RPRT 0\n");
    EXPECT_EQ(s.TargetAzimuth, 90);
    EXPECT_EQ(Send("\r"), "180.00\n0.00\n");
    EXPECT_EQ(Send("\n"), "");  // the LF of a CR LF split over reads
}

TEST_F(RotctlFixture, EveryByteAloneGivesTheSameRepliesAsOneRead) {
    const std::string stream = "\\dump_state\r\n+p\n;_\nZ\nP 10 0\r\rS\nM 16 1\nS\n";
    std::string whole;
    {
        RunningState other;
        other.RotatorPortNumber = 0;
        other.CurrentAzimuth = 180;
        Motor otherMotor{other, opener, clock, window};
        Planner otherPlanner{other, otherMotor};
        RotctlInterpreter otherInterpreter{other, window, otherPlanner, kInfo};
        RotctlSession otherSession{otherInterpreter};
        otherSession.Receive(stream, whole);
    }
    std::string bytewise;
    for (const char c : stream) bytewise += Send(std::string(1, c));
    EXPECT_EQ(bytewise, whole);
    EXPECT_NE(whole.find("RPRT -4\n"), std::string::npos);
}

TEST_F(RotctlFixture, LineOf1024BytesIsRun) {
    const std::string line = "p" + std::string(1023, ' ');
    EXPECT_EQ(Send(line + "\n"), "180.00\n0.00\n");
}

TEST_F(RotctlFixture, OverlongLineIsAnsweredOnceAndDroppedToItsEnd) {
    // "P 90 0" padded past the bound must not move: the whole line is dropped.
    const std::string line = "P 90 0" + std::string(1019, ' ');
    ASSERT_EQ(line.size(), 1025u);
    EXPECT_EQ(Send(line), "RPRT -1\n");
    EXPECT_EQ(session.UnfinishedBytes(), 0u);
    EXPECT_EQ(Send(std::string(5000, 'x')), "");
    EXPECT_EQ(session.UnfinishedBytes(), 0u);
    EXPECT_EQ(Send("\np\n"), "180.00\n0.00\n");
    EXPECT_EQ(s.TargetAzimuth, -1);
    EXPECT_EQ(s.RunState.load(), Idle);
}

TEST_F(RotctlFixture, UnfinishedLineStaysWithinItsBound) {
    for (int i = 0; i < 100; ++i) {
        Send(std::string(100, 'a'));
        EXPECT_LE(session.UnfinishedBytes(), kMaxRotctlLineBytes);
    }
}

TEST_F(RotctlFixture, QuitClosesWithoutReplyAndIgnoresTheRest) {
    EXPECT_EQ(Send("p\nq\nP 90 0\n"), "180.00\n0.00\n");
    EXPECT_FALSE(open);
    EXPECT_EQ(s.TargetAzimuth, -1);
    EXPECT_EQ(Send("p\n"), "");
}

TEST_F(RotctlFixture, UpperQuitCloses) {
    EXPECT_EQ(Send("Q\n"), "");
    EXPECT_FALSE(open);
}

// ---- the gates of motion and report -----------------------------------------

struct GateCase {
    const char* name;
    std::int32_t azimuth;
    bool samplerRunning;
    bool portRefused;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class Gates : public RotctlFixture, public ::testing::WithParamInterface<GateCase> {
protected:
    void SetUp() override {
        const GateCase& c = GetParam();
        s.CurrentAzimuth = c.azimuth;
        s.SamplerRunning = c.samplerRunning;
        s.RotatorPortRefused = c.portRefused;
        interpreter.SetPark(200);
    }
};

TEST_P(Gates, RefuseEveryMoveWithoutStartingTheMotor) {
    EXPECT_EQ(Send("P 90 0\n"), "RPRT -11\n");
    EXPECT_EQ(Send("K\n"), "RPRT -11\n");
    EXPECT_EQ(Send("M 8 50\n"), "RPRT -11\n");
    EXPECT_EQ(Send("M 16 50\n"), "RPRT -11\n");
    EXPECT_EQ(Send("+P 90 0\n"), "set_pos: 90 0\nRPRT -11\n");
    EXPECT_EQ(s.RunState.load(), Idle);
    EXPECT_EQ(s.StopCountdown.load(), -1);
    EXPECT_EQ(s.LeftArrow(), "<");
    EXPECT_EQ(s.RightArrow(), ">");
    EXPECT_EQ(Send("S\n"), "RPRT 0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Refused, Gates,
    ::testing::Values(GateCase{"Unknown", kUnknownAzimuth, true, false},
                      GateCase{"BelowShowable", -11, true, false}, GateCase{"AboveShowable", 461, true, false},
                      GateCase{"NoSampler", 180, false, false}, GateCase{"PortRefused", 180, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReportCase {
    std::int32_t azimuth;
    std::string reply;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.azimuth; }

class Reports : public RotctlFixture, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, GiveTheHeldAzimuthOrNoNumber) {
    s.CurrentAzimuth = GetParam().azimuth;
    EXPECT_EQ(Send("p\n"), GetParam().reply);
    EXPECT_EQ(window.BackColor(Control::Label5), clMoneyGreen);
}

INSTANTIATE_TEST_SUITE_P(
    Azimuths, Reports,
    ::testing::Values(ReportCase{0, "0.00\n0.00\n"}, ReportCase{359, "359.00\n0.00\n"},
                      ReportCase{360, "360.00\n0.00\n"}, ReportCase{450, "450.00\n0.00\n"},
                      ReportCase{-10, "0.00\n0.00\n"}, ReportCase{460, "450.00\n0.00\n"},
                      ReportCase{-11, "RPRT -11\n"}, ReportCase{461, "RPRT -11\n"},
                      ReportCase{kUnknownAzimuth, "RPRT -11\n"}));

// A web page can make a browser post to the link: its request line or its
// Host header closes the connection at once, and no line of it runs.
TEST_F(RotctlFixture, HttpIsRefusedBeforeAnythingRuns) {
    int refused = 0;
    interpreter.OnWebRequestRefused([&] { ++refused; });
    const std::string post =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:4533\r\nContent-Type: text/plain\r\n"
        "Content-Length: 16\r\n\r\nP 90 0\nP 90 0\n";
    EXPECT_EQ(Send(post), "");
    EXPECT_FALSE(open);
    EXPECT_TRUE(session.RefusedAsHttp());
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(s.RunState.load(), Idle);
    EXPECT_EQ(s.TargetAzimuth, -1);
    EXPECT_EQ(Send("P 90 0\n"), "") << "nothing after it either";
    EXPECT_EQ(s.RunState.load(), Idle);
}

// A page fetching https://127.0.0.1:4533/ sends a TLS handshake: binary
// bytes whose CR and LF would cut out "lines" such as a bare "S" or "K". A
// byte no rotctld line holds closes the connection; nothing of its line runs.
TEST_F(RotctlFixture, ALineWithAByteNoCommandHasClosesAndRunsNothing) {
    const std::string cases[] = {
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\nK\nS\n", 16),  // a ClientHello's head
        "P 90 0\x01\n",
        "P 90\x7f 0\n",
        "P 9\xc3\xa9 0\n",
        std::string("P 90 0\0\n", 8),
        std::string("p\0\n", 3),
        std::string("\0\n", 2),
        "\xff\xfe\n",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        RotctlSession fresh(interpreter);
        std::string out;
        EXPECT_FALSE(fresh.Receive(bytes, out));
        EXPECT_EQ(out, "");
        EXPECT_EQ(s.TargetAzimuth, -1);
        EXPECT_EQ(s.RunState.load(), Idle);
        EXPECT_FALSE(fresh.Receive("P 90 0\n", out)) << "nothing after it either";
        EXPECT_EQ(s.TargetAzimuth, -1);
    }
    // A TAB parts words as a blank does.
    EXPECT_EQ(Send("P\t90\t0\n"), "RPRT 0\n");
    EXPECT_EQ(s.TargetAzimuth, 90);
}

TEST(RotctlHttp, RequestLinesAndHostHeadersAreTold) {
    for (const char* line : {"GET / HTTP/1.1", "POST /x HTTP/1.0", "OPTIONS * HTTP/1.1", "PUT /", "HEAD /",
                             "DELETE /a", "PATCH /", "CONNECT 127.0.0.1:4533 HTTP/1.1", "TRACE /", "Host: localhost",
                             "host:x", "P 90 0 HTTP/1.1"})
        EXPECT_TRUE(LooksLikeHttp(line)) << line;
    for (const char* line : {"P 90 0", "p", "\\get_pos", "+\\dump_state", "S", "M 8 50", "K", "_", "GET", "Hostname",
                             "q", ""})
        EXPECT_FALSE(LooksLikeHttp(line)) << line;
}

// Hamlib 4.5's get_status: the flags by name, each followed by a blank.
TEST_F(RotctlFixture, StatusNamesTheMotionAndTheLimits) {
    const struct {
        RunStateValue state;
        std::int32_t azimuth;
        const char* plain;
    } cases[] = {{Idle, 180, "\n"},
                 {Cw, 180, "MOVING MOVING_AZ MOVING_RIGHT \n"},
                 {Ccw, 180, "MOVING MOVING_AZ MOVING_LEFT \n"},
                 {Idle, 0, "LIMIT_LEFT \n"},
                 {Ccw, -3, "MOVING MOVING_AZ MOVING_LEFT LIMIT_LEFT \n"},
                 {Idle, 450, "LIMIT_RIGHT \n"},
                 {Idle, kUnknownAzimuth, "\n"}};
    for (const auto& c : cases) {
        s.RunState = c.state;
        s.CurrentAzimuth = c.azimuth;
        EXPECT_EQ(Send("s\n"), c.plain) << c.state << " at " << c.azimuth;
        EXPECT_EQ(Send("\\get_status\n"), c.plain);
    }
    s.RunState = Cw;
    s.CurrentAzimuth = 100;
    EXPECT_EQ(Send("+s\n"), "get_status:\nStatus: MOVING MOVING_AZ MOVING_RIGHT \nRPRT 0\n");
    EXPECT_EQ(Send("s 1\n"), "RPRT -1\n");
    EXPECT_EQ(s.RunState.load(), Cw) << "asking changes nothing";
}

TEST_F(RotctlFixture, UnknownAzimuthExtendedReportHasNoNumber) {
    s.CurrentAzimuth = kUnknownAzimuth;
    EXPECT_EQ(Send("+p\n"), "get_pos:\nRPRT -11\n");
}

TEST_F(RotctlFixture, RefusedMoveStopsARunningMotionAsTheEmulatorPortDoes) {
    EXPECT_EQ(Send("P 90 0\n"), "RPRT 0\n");
    ASSERT_EQ(s.RunState.load(), Ccw);
    s.CurrentAzimuth = kUnknownAzimuth;
    EXPECT_EQ(Send("P 300 0\n"), "RPRT -11\n");
    EXPECT_EQ(s.RunState.load(), Idle);
}

TEST_F(RotctlFixture, SetPosRunsTheTimedMoveOfTheEmulatorPort) {
    EXPECT_EQ(Send("P 90 0\n"), "RPRT 0\n");
    EXPECT_EQ(s.StopCountdown.load(), 13750);  // 90 degrees at 55 s per turn
    EXPECT_EQ(s.LeftArrow(), "090<");
    EXPECT_EQ(window.BackColor(Control::Label5), clAqua);
}

TEST_F(RotctlFixture, ParkGoesToTheParkAzimuth) {
    interpreter.SetPark(400);
    EXPECT_EQ(Send("K\n"), "RPRT 0\n");
    EXPECT_EQ(s.TargetAzimuth, 400);
    EXPECT_EQ(s.RunState.load(), Cw);
    interpreter.SetPark(std::nullopt);
    EXPECT_EQ(Send("\\park\n"), "RPRT -11\n");
}

TEST_F(RotctlFixture, MoveTurnsAsTheArrowsAndStopHaltsIt) {
    EXPECT_EQ(Send("M 16 50\n"), "RPRT 0\n");
    EXPECT_EQ(s.RightArrow(), ">>>>");
    EXPECT_EQ(s.StopCountdown.load(), -1);  // no timed end: it turns until stopped or a limit
    EXPECT_EQ(Send("S\n"), "RPRT 0\n");
    EXPECT_EQ(s.RunState.load(), Idle);
}

// Tried as a new user would: a move, then a manual turn the other way. The
// turn waits for the motor to rest, then runs until stopped: the earlier
// move's countdown and correction no longer act on it.
TEST_F(RotctlFixture, AManualTurnAfterAMoveIsNotEndedByTheMove) {
    EXPECT_EQ(Send("P 90 0\n"), "RPRT 0\n");
    ASSERT_EQ(s.RunState.load(), Ccw);
    EXPECT_EQ(Send("M 16 0\n"), "RPRT 0\n");
    clock.AdvanceMs(kSettleMs);
    planner.StartPendingMotion();
    ASSERT_EQ(s.RunState.load(), Cw);
    s.CurrentAzimuth = 200;
    planner.CorrectMove();
    EXPECT_EQ(s.RunState.load(), Cw);
    EXPECT_EQ(s.StopCountdown.load(), -1);
    // All in one read: the stop drops nothing that turns, the turn waits and runs.
    EXPECT_EQ(Send("P 300 0\nS\nM 8 0\n"), "RPRT 0\nRPRT 0\nRPRT 0\n");
    clock.AdvanceMs(kSettleMs);
    planner.StartPendingMotion();
    EXPECT_EQ(s.RunState.load(), Ccw);
    EXPECT_EQ(s.StopCountdown.load(), -1);
}

}  // namespace
}  // namespace kestrow
