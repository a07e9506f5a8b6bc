#include "settings/NetworkSettings.h"

#include <gtest/gtest.h>

#include <ostream>

#include "fakes/MemoryProfile.h"
#include "settings/Settings.h"

namespace kestrow {
namespace {

using testing::MemoryProfile;

const std::string kDir = "C:\\Kestrow";

TEST(LoadNetworkSettings, MissingSectionGivesTheLoopbackLinkWithoutPark) {
    MemoryProfile profile;
    const NetworkSettings n = LoadNetworkSettings(profile, kDir);
    EXPECT_EQ(n.port, 4533);
    EXPECT_EQ(n.AddressText(), "127.0.0.1");
    EXPECT_FALSE(n.park.has_value());
    EXPECT_TRUE(n.problem.empty());
    EXPECT_TRUE(n.LinkWanted());
    ASSERT_FALSE(profile.paths.empty());
    EXPECT_EQ(profile.paths.front(), "C:\\Kestrow\\KESTROW.ini");
}

struct NetworkCase {
    const char* port;
    const char* address;
    const char* park;
    std::int32_t wantPort;
    const char* wantAddress;
    std::optional<std::int32_t> wantPark;
    bool wanted;      // the link is to be opened
    bool problem;     // the user is told why it is not
};

void PrintTo(const NetworkCase& c, std::ostream* os) {
    *os << "PORT=" << c.port << " ADDRESS=" << c.address << " PARK=" << c.park;
}

class NetworkValues : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkValues, AreReadWithTheNumberSyntax) {
    const NetworkCase& c = GetParam();
    MemoryProfile profile;
    if (*c.port) profile.Set("NETWORK", "PORT", c.port);
    if (*c.address) profile.Set("NETWORK", "ADDRESS", c.address);
    if (*c.park) profile.Set("NETWORK", "PARK", c.park);
    const NetworkSettings n = LoadNetworkSettings(profile, kDir);
    EXPECT_EQ(n.LinkWanted(), c.wanted);
    EXPECT_EQ(!n.problem.empty(), c.problem) << n.problem;
    if (c.wanted) {
        EXPECT_EQ(n.port, c.wantPort);
        EXPECT_EQ(n.AddressText(), c.wantAddress);
    }
    EXPECT_EQ(n.park, c.wantPark);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkValues,
    ::testing::Values(NetworkCase{"4533", "", "", 4533, "127.0.0.1", std::nullopt, true, false},
                      NetworkCase{"1", "", "", 1, "127.0.0.1", std::nullopt, true, false},
                      NetworkCase{"65535", "", "", 65535, "127.0.0.1", std::nullopt, true, false},
                      NetworkCase{"$11B5", "", "", 4533, "127.0.0.1", std::nullopt, true, false},
                      NetworkCase{"0", "", "", 0, "", std::nullopt, false, false},
                      NetworkCase{"0", "nonsense", "", 0, "", std::nullopt, false, false},
                      NetworkCase{"65536", "", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"-1", "", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"port", "", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"4533x", "", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "0.0.0.0", "", 4533, "0.0.0.0", std::nullopt, true, false},
                      NetworkCase{"", "192.168.1.20", "", 4533, "192.168.1.20", std::nullopt, true, false},
                      NetworkCase{"", "255.255.255.255", "", 4533, "255.255.255.255", std::nullopt, true, false},
                      NetworkCase{"", "256.0.0.1", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "127.0.0", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "127.0.0.1.5", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "127.0.0.01", "", 4533, "127.0.0.1", std::nullopt, true, false},
                      NetworkCase{"", "127.0.0.0001", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "localhost", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "::1", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "127..0.1", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "127.0.0.1 ", "", 0, "", std::nullopt, false, true},
                      NetworkCase{"", "", "0", 4533, "127.0.0.1", 0, true, false},
                      NetworkCase{"", "", "450", 4533, "127.0.0.1", 450, true, false},
                      NetworkCase{"", "", "$B4", 4533, "127.0.0.1", 180, true, false},
                      NetworkCase{"", "", "451", 4533, "127.0.0.1", std::nullopt, true, false},
                      NetworkCase{"", "", "-1", 4533, "127.0.0.1", std::nullopt, true, false},
                      NetworkCase{"", "", "north", 4533, "127.0.0.1", std::nullopt, true, false}));

TEST(LoadNetworkSettings, ProblemNamesTheKeyAndItsValue) {
    MemoryProfile profile;
    profile.Set("NETWORK", "PORT", "70000");
    EXPECT_NE(LoadNetworkSettings(profile, kDir).problem.find("PORT=70000"), std::string::npos);
    profile.Set("NETWORK", "PORT", "4533");
    profile.Set("NETWORK", "ADDRESS", "10.0.0.256");
    EXPECT_NE(LoadNetworkSettings(profile, kDir).problem.find("ADDRESS=10.0.0.256"), std::string::npos);
}

TEST(SaveSettings, WritesNoNetworkKey) {
    MemoryProfile profile;
    profile.Set("NETWORK", "PORT", "4000");
    RotatorState s;
    s.ProgramDir = kDir;
    SaveSettings(profile, s, true);
    for (const std::string& write : profile.writes) EXPECT_EQ(write.rfind("NETWORK/", 0), std::string::npos) << write;
    EXPECT_EQ(profile.writes.size(), 8u);
}

}  // namespace
}  // namespace kestrow
