#include "links/PstRotatorProtocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/Calibration.h"
#include "fakes/Rigs.h"

namespace kestrow {
namespace {

using testing::HostRig;

class PstFixture : public ::testing::Test, protected HostRig {
protected:
    PstRotatorInterpreter interpreter{state, window, planner};
};

std::string Pst(const std::string& inner) { return "<PST>" + inner + "</PST>"; }

struct PstCase {
    const char* name;
    std::string datagram;
    bool turning;                       // a clockwise turn runs before it
    std::optional<std::string> reply;
    std::int32_t target;                // TargetAzimuth afterwards (-1: untouched)
    std::int32_t runState;              // RunState afterwards
};

void PrintTo(const PstCase& c, std::ostream* os) { *os << c.name; }

class Datagrams : public PstFixture, public ::testing::WithParamInterface<PstCase> {};

TEST_P(Datagrams, GetTheirReplyAndEffect) {
    const PstCase& c = GetParam();
    interpreter.SetPark(300);
    if (c.turning) {
        ASSERT_TRUE(planner.RotateManually(Cw, Requester::User));
    }
    const DatagramOutcome outcome = interpreter.Run(c.datagram);
    EXPECT_EQ(outcome.reply, c.reply);
    EXPECT_EQ(state.TargetAzimuth, c.target);
    EXPECT_EQ(state.RunState.load(), c.runState);
    EXPECT_EQ(outcome.moved, c.target != -1);
    if (outcome.moved) {
        EXPECT_EQ(window.BackColor(Control::Label5), clLavender);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Datagrams,
    ::testing::Values(
        PstCase{"Azimuth", "<PST><AZIMUTH>85</AZIMUTH></PST>", false, std::nullopt, 85, Ccw},
        PstCase{"SeveralTags", "<PST><TRACK>0</TRACK><AZIMUTH>123.4</AZIMUTH><ELEVATION>0.0</ELEVATION></PST>",
                false, std::nullopt, 123, Ccw},
        PstCase{"HamlibNumber", Pst("<AZIMUTH>123.000000.2</AZIMUTH>"), false, std::nullopt, 123, Ccw},
        PstCase{"HalfToEven", Pst("<AZIMUTH>200.5</AZIMUTH>"), false, std::nullopt, 200, Cw},
        PstCase{"Overlap", Pst("<AZIMUTH>450</AZIMUTH>"), false, std::nullopt, 450, Cw},
        PstCase{"North", Pst("<AZIMUTH>0</AZIMUTH>"), false, std::nullopt, 0, Ccw},
        PstCase{"ElevationWordIgnored", Pst("<AZIMUTH>200</AZIMUTH><ELEVATION>up</ELEVATION>"), false, std::nullopt,
                200, Cw},
        PstCase{"UnknownTagPassedOver", Pst("<MODE>2</MODE><AZIMUTH>200</AZIMUTH>"), false, std::nullopt, 200, Cw},
        PstCase{"TagsWithoutCase", "<pst><azimuth>200</azimuth></pst>", false, std::nullopt, 200, Cw},
        PstCase{"Blanks", " <PST>\r\n <AZIMUTH> 200 </AZIMUTH>\r\n</PST>\r\n", false, std::nullopt, 200, Cw},
        PstCase{"SameDirectionReplans", Pst("<AZIMUTH>300</AZIMUTH>"), true, std::nullopt, 300, Cw},
        PstCase{"ReverseWaitsForRest", Pst("<AZIMUTH>85</AZIMUTH>"), true, std::nullopt, 85, Idle},
        PstCase{"Stop", Pst("<STOP>1</STOP>"), true, std::nullopt, -1, Idle},
        PstCase{"StopZeroStopsNothing", Pst("<STOP>0</STOP>"), true, std::nullopt, -1, Cw},
        PstCase{"StopWinsOverAzimuth", Pst("<AZIMUTH>300</AZIMUTH><STOP>1</STOP>"), true, std::nullopt, -1, Idle},
        PstCase{"Park", Pst("<PARK>1</PARK>"), false, std::nullopt, 300, Cw},
        PstCase{"ParkZero", Pst("<PARK>0</PARK>"), false, std::nullopt, -1, Idle},
        PstCase{"ParkAndAzimuthDoNeither", Pst("<PARK>1</PARK><AZIMUTH>85</AZIMUTH>"), false, std::nullopt, -1,
                Idle},
        PstCase{"AzimuthQuery", "<PST>AZ?</PST>", false, "AZ:180", -1, Idle},
        PstCase{"ElevationQuery", "<PST>EL?</PST>", false, "EL:0", -1, Idle},
        PstCase{"QueryWithoutCase", "<pst> az? </pst>", false, "AZ:180", -1, Idle},
        PstCase{"QueryWhileTurning", "<PST>AZ?</PST>", true, "AZ:180", -1, Cw},
        // Ignored.
        PstCase{"OtherQuery", Pst("AZ?EL?"), false, std::nullopt, -1, Idle},
        PstCase{"NoOuterElement", "<AZIMUTH>85</AZIMUTH>", false, std::nullopt, -1, Idle},
        PstCase{"BareQuery", "AZ?", false, std::nullopt, -1, Idle},
        PstCase{"UnclosedOuter", "<PST><AZIMUTH>85</AZIMUTH>", false, std::nullopt, -1, Idle},
        PstCase{"UnclosedInner", Pst("<AZIMUTH>85"), false, std::nullopt, -1, Idle},
        PstCase{"RepeatedAzimuth", Pst("<AZIMUTH>85</AZIMUTH><AZIMUTH>300</AZIMUTH>"), false, std::nullopt, -1,
                Idle},
        PstCase{"RepeatedStop", Pst("<STOP>1</STOP><stop>1</stop>"), true, std::nullopt, -1, Cw},
        PstCase{"AzimuthWord", Pst("<AZIMUTH>east</AZIMUTH>"), false, std::nullopt, -1, Idle},
        PstCase{"AzimuthNaN", Pst("<AZIMUTH>NaN</AZIMUTH>"), false, std::nullopt, -1, Idle},
        PstCase{"AzimuthExponent", Pst("<AZIMUTH>9e1</AZIMUTH>"), false, std::nullopt, -1, Idle},
        PstCase{"AzimuthNegative", Pst("<AZIMUTH>-1</AZIMUTH>"), false, std::nullopt, -1, Idle},
        PstCase{"AzimuthPastTheTravel", Pst("<AZIMUTH>450.01</AZIMUTH>"), false, std::nullopt, -1, Idle},
        PstCase{"AzimuthHuge", Pst("<AZIMUTH>" + std::string(400, '9') + "</AZIMUTH>"), false, std::nullopt, -1,
                Idle},
        PstCase{"BadAzimuthLeavesTheStop", Pst("<AZIMUTH>east</AZIMUTH><STOP>1</STOP>"), true, std::nullopt, -1,
                Idle}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PstFixture, AzimuthQueryAnswersTheReportedAzimuthOrNothing) {
    const struct {
        std::int32_t azimuth;
        std::optional<std::string> reply;
    } cases[] = {{146, "AZ:146"},      {0, "AZ:0"},    {360, "AZ:360"}, {400, "AZ:40"},
                 {450, "AZ:90"},       {-5, "AZ:355"}, {460, "AZ:100"}, {461, std::nullopt},
                 {-11, std::nullopt}, {kUnknownAzimuth, std::nullopt}};
    for (const auto& c : cases) {
        state.CurrentAzimuth = c.azimuth;
        EXPECT_EQ(interpreter.Run("<PST>AZ?</PST>").reply, c.reply) << c.azimuth;
        EXPECT_EQ(window.BackColor(Control::Label5), clMoneyGreen);
    }
    state.CurrentAzimuth = kUnknownAzimuth;
    EXPECT_EQ(interpreter.Run("<PST>EL?</PST>").reply, "EL:0");
}

TEST_F(PstFixture, ParkWithoutAParkAzimuthDoesNothing) {
    EXPECT_FALSE(interpreter.Run(Pst("<PARK>1</PARK>")).moved);
    EXPECT_EQ(state.TargetAzimuth, -1);
    interpreter.SetPark(0);
    EXPECT_TRUE(interpreter.Run(Pst("<PARK>1</PARK>")).moved);
    EXPECT_EQ(state.TargetAzimuth, 0);
    EXPECT_EQ(state.RunState.load(), Ccw);
}

TEST_F(PstFixture, OverlongDatagramGetsNoAnswer) {
    const std::string query = "<PST>AZ?</PST>";
    const std::string fits = query + std::string(kMaxDatagramBytes - query.size(), '\n');
    EXPECT_EQ(interpreter.Run(fits).reply, "AZ:180");
    EXPECT_EQ(interpreter.Run(fits + "\n").reply, std::nullopt);
}

TEST_F(PstFixture, WithoutAzimuthAMoveStartsNothingAndStopsAMotion) {
    ASSERT_TRUE(planner.RotateManually(Cw, Requester::User));
    state.CurrentAzimuth = kUnknownAzimuth;
    EXPECT_TRUE(interpreter.Run(Pst("<AZIMUTH>300</AZIMUTH>")).moved);
    EXPECT_EQ(state.TargetAzimuth, 300);
    EXPECT_EQ(state.RunState.load(), Idle);
}

}  // namespace
}  // namespace kestrow
