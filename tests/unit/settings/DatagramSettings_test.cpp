#include "settings/DatagramSettings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/MemoryProfile.h"

namespace kestrow {
namespace {

using testing::MemoryProfile;

const std::string kDir = "C:\\Kestrow";

TEST(LoadDatagramSettings, MissingSectionsGiveBothLinksOnLoopback) {
    MemoryProfile profile;
    const N1mmSettings n1mm = LoadN1mmSettings(profile, kDir);
    EXPECT_TRUE(n1mm.listen.LinkWanted());
    EXPECT_EQ(n1mm.listen.port, 12040);
    EXPECT_EQ(n1mm.listen.AddressText(), "127.0.0.1");
    EXPECT_EQ(n1mm.rotorName, "Kestrow");
    EXPECT_EQ(Ipv4Text(n1mm.statusAddress), "127.0.0.1");
    EXPECT_EQ(n1mm.statusPort, 13010);
    const ListenSettings pst = LoadPstRotatorSettings(profile, kDir);
    EXPECT_TRUE(pst.LinkWanted());
    EXPECT_EQ(pst.port, 12000);
    EXPECT_EQ(pst.AddressText(), "127.0.0.1");
    ASSERT_FALSE(profile.paths.empty());
    EXPECT_EQ(profile.paths.front(), "C:\\Kestrow\\KESTROW.ini");
}

struct N1mmCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // of [N1MM]
    bool wanted;
    const char* problemNames;  // a text the problem holds; empty: none
    std::int32_t port;
    const char* rotorName;
    const char* status;        // address:port
};

void PrintTo(const N1mmCase& c, std::ostream* os) { *os << c.name; }

class N1mmValues : public ::testing::TestWithParam<N1mmCase> {};

TEST_P(N1mmValues, AreReadLikeTheNetworkKeys) {
    const N1mmCase& c = GetParam();
    MemoryProfile profile;
    for (const auto& [key, value] : c.keys) profile.Set("N1MM", key, value);
    const N1mmSettings n = LoadN1mmSettings(profile, kDir);
    EXPECT_EQ(n.listen.LinkWanted(), c.wanted);
    if (*c.problemNames) {
        EXPECT_NE(n.listen.problem.find(c.problemNames), std::string::npos) << n.listen.problem;
    } else {
        EXPECT_EQ(n.listen.problem, "");
    }
    EXPECT_EQ(n.listen.port, c.port);
    EXPECT_EQ(n.rotorName, c.rotorName);
    EXPECT_EQ(Ipv4Text(n.statusAddress) + ":" + std::to_string(n.statusPort), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, N1mmValues,
    ::testing::Values(
        N1mmCase{"OldPort", {{"PORT", "12056"}}, true, "", 12056, "Kestrow", "127.0.0.1:13010"},
        N1mmCase{"Off", {{"PORT", "0"}}, false, "", 0, "Kestrow", "127.0.0.1:13010"},
        N1mmCase{"OffWithBadStatus", {{"PORT", "0"}, {"STATUSPORT", "x"}}, false, "", 0, "Kestrow",
                 "127.0.0.1:13010"},
        N1mmCase{"Lan", {{"ADDRESS", "0.0.0.0"}, {"STATUSADDRESS", "192.168.1.255"}}, true, "", 12040, "Kestrow",
                 "192.168.1.255:13010"},
        N1mmCase{"NoStatus", {{"STATUSPORT", "0"}}, true, "", 12040, "Kestrow", "127.0.0.1:0"},
        N1mmCase{"Name", {{"NAME", "  Stack 20m "}}, true, "", 12040, "Stack 20m", "127.0.0.1:13010"},
        N1mmCase{"BlankName", {{"NAME", "   "}}, true, "", 12040, "Kestrow", "127.0.0.1:13010"},
        N1mmCase{"BadPort", {{"PORT", "70000"}}, false, "[N1MM] PORT=70000", 12040, "Kestrow", "127.0.0.1:13010"},
        N1mmCase{"BadAddress", {{"ADDRESS", "localhost"}}, false, "[N1MM] ADDRESS=localhost", 12040, "Kestrow",
                 "127.0.0.1:13010"},
        N1mmCase{"BadStatusPort", {{"STATUSPORT", "-1"}}, false, "[N1MM] STATUSPORT=-1", 12040, "Kestrow",
                 "127.0.0.1:13010"},
        N1mmCase{"BadStatusAddress", {{"STATUSADDRESS", "10.0.0"}}, false, "[N1MM] STATUSADDRESS=10.0.0", 12040,
                 "Kestrow", "127.0.0.1:13010"},
        N1mmCase{"FirstProblemNamed", {{"PORT", "x"}, {"STATUSPORT", "y"}}, false, "PORT=x", 12040, "Kestrow",
                 "127.0.0.1:13010"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadDatagramSettings, PstRotatorPortLeavesRoomForTheReplyPort) {
    MemoryProfile profile;
    profile.Set("PSTROTATOR", "PORT", "65534");
    EXPECT_TRUE(LoadPstRotatorSettings(profile, kDir).LinkWanted());
    profile.Set("PSTROTATOR", "PORT", "65535");
    const ListenSettings pst = LoadPstRotatorSettings(profile, kDir);
    EXPECT_FALSE(pst.LinkWanted());
    EXPECT_NE(pst.problem.find("[PSTROTATOR] PORT=65535 is no port number (1..65534"), std::string::npos);
    profile.Set("PSTROTATOR", "PORT", "0");
    profile.Set("PSTROTATOR", "ADDRESS", "nowhere");
    EXPECT_EQ(LoadPstRotatorSettings(profile, kDir), ListenSettings{});
}

}  // namespace
}  // namespace kestrow
