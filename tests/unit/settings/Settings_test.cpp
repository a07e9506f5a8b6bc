#include "settings/Settings.h"

#include <gtest/gtest.h>

#include "fakes/MemoryProfile.h"

namespace kestrow {
namespace {

using testing::MemoryProfile;

struct Loaded {
    std::int32_t t000, t180, t360, round, emulator, rotator, left, top;
};

Loaded Load(MemoryProfile& profile) {
    RotatorState s;
    s.ProgramDir = "C:\\Kestrow";
    LoadSettings(profile, s);
    return {s.T000, s.T180, s.T360, s.SecondsPerTurn, s.EmulatorPortNumber, s.RotatorPortNumber, s.WindowLeft,
            s.WindowTop};
}

TEST(LoadSettings, MissingFileGivesTheEightDefaults) {
    MemoryProfile profile;
    const Loaded l = Load(profile);
    EXPECT_EQ(l.t000, 1000);
    EXPECT_EQ(l.t180, 600);
    EXPECT_EQ(l.t360, 400);
    EXPECT_EQ(l.round, 55);
    EXPECT_EQ(l.emulator, 2);
    EXPECT_EQ(l.rotator, 4);
    EXPECT_EQ(l.left, 300);
    EXPECT_EQ(l.top, 200);
    ASSERT_FALSE(profile.paths.empty());
    EXPECT_EQ(profile.paths.front(), "C:\\Kestrow\\KESTROW.ini");
}

struct ValueCase {
    const char* text;
    std::int32_t t000;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class T000Values : public ::testing::TestWithParam<ValueCase> {};

TEST_P(T000Values, ReadThroughTheNumberSyntaxOrDefault) {
    MemoryProfile profile;
    profile.Set("CALIBRATION", "T000", GetParam().text);
    EXPECT_EQ(Load(profile).t000, GetParam().t000);
}

INSTANTIATE_TEST_SUITE_P(Values, T000Values,
                         ::testing::Values(ValueCase{"abc", 1000}, ValueCase{"", 1000}, ValueCase{"12x", 1000},
                                           ValueCase{"0x3E8", 1000}, ValueCase{"$3E8", 1000},
                                           ValueCase{"-5", -5}, ValueCase{"0", 0}, ValueCase{"777", 777},
                                           ValueCase{"99999999999", 1000}, ValueCase{"$FFFFFFFF", -1}));

TEST(LoadSettings, ValuesAreUsedAsReadWithoutRangeTests) {
    MemoryProfile profile;
    profile.Set("PORTS", "EMULATOR", "20");
    profile.Set("PORTS", "ROTATOR", "-3");
    profile.Set("POSITION", "LEFT", "-5000");
    const Loaded l = Load(profile);
    EXPECT_EQ(l.emulator, 20);
    EXPECT_EQ(l.rotator, -3);
    EXPECT_EQ(l.left, -5000);
}

TEST(LoadSettings, SecondsPerTurnOfZeroOrBelowIsRefusedLikeAnUnreadableValue) {
    for (const char* text : {"0", "-55", "$80000000"}) {
        MemoryProfile profile;
        profile.Set("CALIBRATION", "ROUND", text);
        EXPECT_EQ(Load(profile).round, 55) << text;
    }
    MemoryProfile profile;
    profile.Set("CALIBRATION", "ROUND", "1");
    EXPECT_EQ(Load(profile).round, 1);
}

TEST(LoadSettings, KeysAreLookedUpInTheirOwnSection) {
    MemoryProfile profile;
    profile.Set("PORTS", "T000", "5");
    profile.Set("POSITION", "ROTATOR", "9");
    const Loaded l = Load(profile);
    EXPECT_EQ(l.t000, 1000);
    EXPECT_EQ(l.rotator, 4);
}

void Fill(RotatorState& s) {
    s.ProgramDir = "Z:\\tmp\\k";
    s.T000 = 1500;
    s.T180 = 900;
    s.T360 = -7;
    s.SecondsPerTurn = 30;
    s.EmulatorPortNumber = 0;
    s.RotatorPortNumber = 16;
    s.WindowLeft = -20;
    s.WindowTop = 978;
}

TEST(SaveSettings, FullSaveWritesAllEightKeysInOrder) {
    MemoryProfile profile;
    RotatorState s;
    Fill(s);
    SaveSettings(profile, s, true);
    EXPECT_EQ(profile.writes,
              (std::vector<std::string>{"CALIBRATION/T000=1500", "CALIBRATION/T180=900", "CALIBRATION/T360=-7",
                                        "CALIBRATION/ROUND=30", "PORTS/EMULATOR=0", "PORTS/ROTATOR=16",
                                        "POSITION/LEFT=-20", "POSITION/TOP=978"}));
    EXPECT_EQ(profile.paths.front(), "Z:\\tmp\\k\\KESTROW.ini");
}

TEST(SaveSettings, PositionSaveWritesOnlyLeftAndTop) {
    MemoryProfile profile;
    profile.Set("CALIBRATION", "T000", "1234");
    RotatorState s;
    Fill(s);
    SaveSettings(profile, s, false);
    EXPECT_EQ(profile.writes, (std::vector<std::string>{"POSITION/LEFT=-20", "POSITION/TOP=978"}));
    EXPECT_EQ(profile.entries.front().value, "1234");
}

TEST(SaveSettings, WhatIsSavedReadsBackToTheSameValues) {
    MemoryProfile profile;
    RotatorState s;
    Fill(s);
    SaveSettings(profile, s, true);
    const Loaded l = Load(profile);
    EXPECT_EQ(l.t000, 1500);
    EXPECT_EQ(l.t360, -7);
    EXPECT_EQ(l.emulator, 0);
    EXPECT_EQ(l.left, -20);
    EXPECT_EQ(l.top, 978);
}

TEST(SaveSettings, FailedWriteStopsAtThatKeyAndRaisesTheError) {
    MemoryProfile profile;
    profile.failFromKey = "EMULATOR";
    RotatorState s;
    Fill(s);
    try {
        SaveSettings(profile, s, true);
        FAIL() << "no error raised";
    } catch (const SettingsWriteError& e) {
        EXPECT_STREQ(e.what(), "Unable to write to Z:\\tmp\\k\\KESTROW.ini");
    }
    EXPECT_EQ(profile.writes, (std::vector<std::string>{"CALIBRATION/T000=1500", "CALIBRATION/T180=900",
                                                        "CALIBRATION/T360=-7", "CALIBRATION/ROUND=30"}));
    // Only one failing write was attempted.
    EXPECT_EQ(profile.paths.size(), 5u);
    EXPECT_EQ(s.EmulatorPortNumber, 0);
    EXPECT_EQ(s.T000, 1500);
}

}  // namespace
}  // namespace kestrow
