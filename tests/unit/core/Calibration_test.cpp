#include "core/Calibration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fakes/FakeSerialPort.h"
#include "fakes/FakeWindow.h"

namespace kestrow {
namespace {

using testing::FakePortScript;
using testing::FakeSerialPort;
using testing::FakeWindow;

class CalibrationTest : public ::testing::Test {
protected:
    void OpenRotatorPort() {
        s.RotatorPort = std::make_unique<FakeSerialPort>("COM4", log, std::make_shared<FakePortScript>());
    }
    void Calibrate(std::int32_t t000, std::int32_t t180, std::int32_t t360) {
        s.T000 = t000;
        s.T180 = t180;
        s.T360 = t360;
        ComputeCalibration(s);
    }
    double AzimuthAtPeriod(double period) {
        s.PulseFrequency = 1.0 / period;
        return AzimuthFromFrequency(s);
    }

    RotatorState s;
    std::vector<std::string> log;
};

TEST_F(CalibrationTest, DefaultPointsGiveGain360000AndPoleMinus200) {
    Calibrate(1000, 600, 400);
    EXPECT_EQ(s.F000, 0.001);
    EXPECT_EQ(s.F180, 1.0 / 600);
    EXPECT_EQ(s.F360, 0.0025);
    EXPECT_NEAR(s.CalGain, 360000.0, 1e-6);
    EXPECT_NEAR(s.CalPole, -200.0, 1e-9);
    EXPECT_TRUE(CalibrationUsable(s));
}

TEST_F(CalibrationTest, DefaultMapAtElevenPeriods) {
    Calibrate(1000, 600, 400);
    const std::pair<double, double> cases[] = {{1200, -51.43}, {1000, 0},    {900, 32.73},  {800, 72},
                                               {700, 120},     {600, 180},   {500, 257.14}, {450, 304.62},
                                               {400, 360},     {350, 425.45}, {300, 504}};
    for (const auto& [period, azimuth] : cases) EXPECT_NEAR(AzimuthAtPeriod(period), azimuth, 0.005) << period;
}

TEST_F(CalibrationTest, SecondCalibrationHitsItsThreePoints) {
    Calibrate(1500, 900, 700);
    EXPECT_NEAR(s.CalGain, 270000.0, 1e-6);
    EXPECT_NEAR(s.CalPole, 300.0, 1e-9);
    EXPECT_NEAR(AzimuthAtPeriod(1500), 0.0, 1e-9);
    EXPECT_NEAR(AzimuthAtPeriod(900), 180.0, 1e-9);
    EXPECT_NEAR(AzimuthAtPeriod(700), 360.0, 1e-9);
}

TEST_F(CalibrationTest, NoAverageYetGivesMinus360AndShowsUnknown) {
    OpenRotatorPort();
    Calibrate(1000, 600, 400);
    s.PulseFrequency = 0.0;
    EXPECT_NEAR(EstimateAzimuth(s), -360.0, 1e-9);
    EXPECT_EQ(RefreshCurrentAzimuth(s), -360);
    EXPECT_EQ(FormatAzimuth(s.CurrentAzimuth), "???");
}

TEST_F(CalibrationTest, CompensationHasTheSignOfTheDrive) {
    OpenRotatorPort();
    Calibrate(1000, 600, 400);
    s.SecondsPerTurn = 55;
    s.PulseFrequency = 1.0 / 600;
    const struct {
        std::int32_t windowDrive, sinceEdge;
        double estimate;
        std::int32_t current;
    } cases[] = {{1000, 40, 183.5345, 184}, {-1000, -40, 176.4655, 176}, {0, 0, 180.0, 180}, {-80, 40, 180.0, 180}};
    for (const auto& c : cases) {
        s.WindowDrive = c.windowDrive;
        s.DriveSinceEdge = c.sinceEdge;
        EXPECT_NEAR(EstimateAzimuth(s), c.estimate, 5e-5) << c.windowDrive;
        EXPECT_EQ(RefreshCurrentAzimuth(s), c.current) << c.windowDrive;
    }
}

TEST_F(CalibrationTest, SimulationReturnsTheSimulatedAzimuthUnchanged) {
    Calibrate(1000, 600, 400);
    s.SimAzimuth = 123.4;
    s.WindowDrive = 5000;
    s.DriveSinceEdge = 300;
    EXPECT_EQ(EstimateAzimuth(s), 123.4);
    EXPECT_EQ(RefreshCurrentAzimuth(s), 123);
}

TEST_F(CalibrationTest, CurrentAzimuthRoundsHalvesToEven) {
    const std::pair<double, std::int32_t> cases[] = {{180.5, 180}, {181.5, 182}, {2.5, 2},   {-0.5, 0},
                                                     {-1.5, -2},   {359.49, 359}, {-10.6, -11}};
    for (const auto& [simulated, rounded] : cases) {
        s.SimAzimuth = simulated;
        EXPECT_EQ(RefreshCurrentAzimuth(s), rounded) << simulated;
    }
}

TEST_F(CalibrationTest, EstimatesBeyond32BitsAreUnknown) {
    const std::pair<double, std::int32_t> cases[] = {{2147483647.0, 2147483647},
                                                     {2147483647.5, kUnknownAzimuth},
                                                     {-2147483647.0, -2147483647},
                                                     {-2147483648.0, kUnknownAzimuth},
                                                     {1e300, kUnknownAzimuth},
                                                     {INFINITY, kUnknownAzimuth},
                                                     {NAN, kUnknownAzimuth}};
    for (const auto& [simulated, current] : cases) {
        s.SimAzimuth = simulated;
        EXPECT_EQ(RefreshCurrentAzimuth(s), current) << simulated;
    }
    EXPECT_EQ(FormatAzimuth(kUnknownAzimuth), "???");
}

struct UndefinedCase {
    const char* name;
    std::int32_t t000, t180, t360;
};

void PrintTo(const UndefinedCase& c, std::ostream* os) { *os << c.name; }

class UndefinedCalibration : public CalibrationTest, public ::testing::WithParamInterface<UndefinedCase> {};

// Start-up and Apply both only run ComputeCalibration, so this covers both.
TEST_P(UndefinedCalibration, EveryEstimateIsUnknownUntilTheNextCalibration) {
    const UndefinedCase& c = GetParam();
    OpenRotatorPort();
    Calibrate(c.t000, c.t180, c.t360);
    EXPECT_FALSE(CalibrationUsable(s));
    for (double frequency : {0.0, 0.001, 1.0 / 600, 0.0025, 0.1}) {
        s.PulseFrequency = frequency;
        EXPECT_EQ(RefreshCurrentAzimuth(s), kUnknownAzimuth) << frequency;
    }
    EXPECT_EQ(FormatAzimuth(s.CurrentAzimuth), "???");

    Calibrate(1000, 600, 400);  // a good Apply brings the estimate back
    s.PulseFrequency = 1.0 / 600;
    EXPECT_EQ(RefreshCurrentAzimuth(s), 180);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndefinedCalibration,
                         ::testing::Values(UndefinedCase{"ZeroAt0", 0, 600, 400},
                                           UndefinedCase{"ZeroAt180", 1000, 0, 400},
                                           UndefinedCase{"ZeroAt360", 1000, 600, 0},
                                           UndefinedCase{"AllZero", 0, 0, 0},
                                           UndefinedCase{"EvenlySpaced", 1000, 600, 200},
                                           UndefinedCase{"EvenlySpacedRising", 400, 600, 800},
                                           UndefinedCase{"AllEqual", 600, 600, 600},
                                           UndefinedCase{"FirstTwoEqual", 1000, 1000, 400},
                                           UndefinedCase{"LastTwoEqual", 1000, 400, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalibrationTest, CaptureBetweenCalibrationsLeavesTheMapInUse) {
    OpenRotatorPort();
    Calibrate(1000, 600, 400);
    s.T180 = 700;  // captured: 1000, 700, 400 are evenly spaced, but not applied yet
    s.PulseFrequency = 1.0 / 600;
    EXPECT_EQ(RefreshCurrentAzimuth(s), 180);
}

TEST_F(CalibrationTest, PoleAndZeroSpeedGiveNoInfiniteEstimate) {
    OpenRotatorPort();
    Calibrate(1500, 900, 700);  // pole at period 300
    s.PulseFrequency = 1.0 / s.CalPole;
    EXPECT_TRUE(std::isnan(AzimuthFromFrequency(s)));
    EXPECT_EQ(RefreshCurrentAzimuth(s), kUnknownAzimuth);

    s.PulseFrequency = 1.0 / 900;
    s.WindowDrive = 1000;
    s.SecondsPerTurn = 0;  // no speed known: no compensation
    EXPECT_NEAR(EstimateAzimuth(s), 180.0, 1e-9);
    s.SecondsPerTurn = -55;
    EXPECT_NEAR(EstimateAzimuth(s), 180.0, 1e-9);
}

TEST(FormatAzimuth, ShowsThreeCharacters) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {-11, "???"}, {-10, "350"}, {-1, "359"}, {0, "000"},   {7, "007"},      {45, "045"},
        {359, "359"}, {360, "000"}, {450, "090"}, {460, "100"}, {461, "???"},   {-2147483647 - 1, "???"},
        {2147483647, "???"}};
    for (const auto& [azimuth, text] : cases) EXPECT_EQ(FormatAzimuth(azimuth), text) << azimuth;
}

TEST(CaptureCalibrationPoint, StoresThePeriodAndCaptionsItsLabelOnly) {
    const struct {
        CalibrationPoint point;
        Control label;
        std::int32_t RotatorState::*field;
    } cases[] = {{CalibrationPoint::Deg0, Control::Label0, &RotatorState::T000},
                 {CalibrationPoint::Deg180, Control::Label180, &RotatorState::T180},
                 {CalibrationPoint::Deg360, Control::Label360, &RotatorState::T360}};
    for (const auto& c : cases) {
        RotatorState s;
        FakeWindow window;
        const FakeWindow before = window;
        ComputeCalibration(s);
        const double gain = s.CalGain;
        s.PeriodValue = 4321;
        CaptureCalibrationPoint(s, c.point, window);
        EXPECT_EQ(s.*c.field, 4321);
        EXPECT_EQ(window.Caption(c.label), "4321");
        const std::pair<std::int32_t RotatorState::*, std::int32_t> defaults[] = {
            {&RotatorState::T000, 1000}, {&RotatorState::T180, 600}, {&RotatorState::T360, 400}};
        for (const auto& [field, value] : defaults) {
            if (field != c.field) {
                EXPECT_EQ(s.*field, value);
            }
        }
        EXPECT_EQ(s.CalGain, gain) << "coefficients follow only at Apply";
        window.captions[c.label] = before.Caption(c.label);
        EXPECT_EQ(window.captions, before.captions);
        EXPECT_TRUE(window.events.empty());
    }
}

}  // namespace
}  // namespace kestrow
