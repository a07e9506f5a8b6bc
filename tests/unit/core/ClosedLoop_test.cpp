// The rotator control against the rotator interface model, in virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/Calibration.h"
#include "model/ClosedLoop.h"

namespace kestrow {
namespace {

using testing::ClosedLoop;
using testing::ClosedLoopConfig;
using testing::kMeasureErrorTurning;
using testing::TimedMoveErrorBound;

// Nominal speed at 55 s per turn: 0.36 / 55 degrees per millisecond.
constexpr double kDegPerMs = 0.36 / 55;

constexpr double kMeasureErrorAtRest = 0.1;  // 5000 ms window: 0.02 %

TEST(ClosedLoop, DisplayFollowsTheTrueAzimuthTurningAndAtRest) {
    ClosedLoop loop;
    loop.Settle();
    EXPECT_LE(std::fabs(loop.state.CurrentAzimuth - loop.model.Azimuth()), 0.5 + kMeasureErrorAtRest);

    loop.motor.RotateRight();
    double worst = 0.0;
    for (int tick = 0; tick < 400; ++tick) {  // 40 s, from 180 to about 440
        loop.RunMs(100);
        worst = std::max(worst, std::fabs(loop.state.CurrentAzimuth - loop.model.Azimuth()));
    }
    EXPECT_LE(worst, 0.5 + kMeasureErrorTurning);
    EXPECT_GT(loop.model.Azimuth(), 430.0);

    loop.motor.StopRotation();
    loop.Settle();
    EXPECT_LE(std::fabs(loop.state.CurrentAzimuth - loop.model.Azimuth()), 0.5 + kMeasureErrorAtRest);
}

// A loaded machine holds the sampler's timer back now and then; an edge seen
// by such a late tick happened at an unknown time within its gap. Right after
// a move (the averaging window still short) and across the travel, the
// display at rest must not jump by that: 12 ms gaps moved it by 2.2 to 3.0
// degrees when a late edge could end the window.
TEST(ClosedLoop, LateSamplerTicksLeaveTheDisplayAtRestSteady) {
    constexpr double kBound = 1.5;
    for (const double azimuth : {10.0, 180.0, 360.0, 440.0}) {
        for (const int gapMs : {5, 8, 12}) {
            SCOPED_TRACE(::testing::Message() << azimuth << " degrees, gaps of " << gapMs << " ms");
            ClosedLoopConfig config;
            config.model.startAzimuth = azimuth;
            ClosedLoop loop(config);
            loop.RunMs(2000);
            std::mt19937 random(gapMs);
            std::uniform_int_distribution<int> between(50, 250);
            double worst = 0.0;
            for (int gap = 0; gap < 60; ++gap) {
                for (int ms = between(random); ms > 0; ms -= 10) {
                    loop.RunMs(10);
                    worst = std::max(worst, std::fabs(EstimateAzimuth(loop.state) - loop.model.Azimuth()));
                }
                loop.LateSamplerTick(gapMs);
            }
            EXPECT_LE(worst, kBound);
        }
    }
}

class ClosedLoopMoves : public ::testing::TestWithParam<double> {};

TEST_P(ClosedLoopMoves, ReachTargetsAcrossTheRange) {
    const double speedError = GetParam();
    ClosedLoopConfig config;
    config.model.speedError = speedError;
    ClosedLoop loop(config);
    loop.Settle();
    const double bound = TimedMoveErrorBound(speedError);
    // Each from where the last one ended; 10 and 30 from beyond 360 go through the overlap.
    const struct {
        std::int32_t target;
        double place;
    } moves[] = {{300, 300}, {440, 440}, {30, 390}, {100, 100}, {5, 5}, {359, 359}, {10, 370}, {180, 180}};
    for (const auto& m : moves) {
        loop.GoTo(m.target);
        ASSERT_NE(loop.state.RunState.load(), Idle) << m.target;
        loop.RunUntilStopped(120000);
        EXPECT_NEAR(loop.model.Azimuth(), m.place, bound) << "target " << m.target << " speed error " << speedError;
        loop.Settle();
        EXPECT_LE(std::fabs(loop.state.CurrentAzimuth - loop.model.Azimuth()), 0.5 + kMeasureErrorAtRest)
            << m.target;
    }
}

INSTANTIATE_TEST_SUITE_P(SpeedErrors, ClosedLoopMoves, ::testing::Values(-0.05, 0.0, 0.05));

// A manual rotation is stopped by the first refresh tick whose rounded
// estimate reaches the limit: then the estimate lies within one tick's motion
// (100 ms, 0.69 deg at +5 %) past the rounding threshold, the truth within the
// measurement error of it, and the rotator coasts 120 ms (0.83 deg) further.
TEST(ClosedLoop, TravelLimitsStopManualRotations) {
    const double tickStep = 100 * kDegPerMs * 1.05, coast = 120 * kDegPerMs * 1.05;
    const double measure = kMeasureErrorTurning - 0.8;  // long past the start transient
    for (double speedError : {-0.05, 0.0, 0.05}) {
        ClosedLoopConfig config;
        config.model.speedError = speedError;
        ClosedLoop loop(config);
        loop.Settle();

        loop.motor.RotateLeft();
        loop.RunUntilStopped(120000);
        EXPECT_GE(loop.model.Azimuth(), 0.5 - tickStep - measure - coast) << speedError;
        EXPECT_LE(loop.model.Azimuth(), 0.5 + measure - coast * 0.95 / 1.05) << speedError;

        loop.Settle();
        loop.motor.RotateRight();
        loop.RunUntilStopped(120000);
        EXPECT_LE(loop.model.Azimuth(), 449.5 + tickStep + measure + coast) << speedError;
        EXPECT_GE(loop.model.Azimuth(), 449.5 - measure + coast * 0.95 / 1.05) << speedError;
    }
}

TEST(ClosedLoop, CapturedCalibrationReproducesTheModel) {
    ClosedLoopConfig config;
    config.model.t000 = 1500;  // the program starts with 1000, 600, 400
    config.model.t180 = 900;
    config.model.t360 = 700;
    ClosedLoop loop(config);
    const struct {
        double azimuth;
        CalibrationPoint point;
    } points[] = {{0, CalibrationPoint::Deg0}, {180, CalibrationPoint::Deg180}, {360, CalibrationPoint::Deg360}};
    for (const auto& p : points) {
        loop.model.PlaceAt(p.azimuth);
        loop.Settle();
        ASSERT_EQ(loop.state.AverageWindow.load(), 5000);
        CaptureCalibrationPoint(loop.state, p.point, loop.window);
    }
    EXPECT_NEAR(loop.state.T000, 1500, 1);
    EXPECT_NEAR(loop.state.T180, 900, 1);
    EXPECT_NEAR(loop.state.T360, 700, 1);
    EXPECT_EQ(loop.window.Caption(Control::Label180), std::to_string(loop.state.T180));

    ComputeCalibration(loop.state);  // Apply
    for (double azimuth : {0.0, 45.0, 120.0, 180.0, 270.0, 360.0, 420.0}) {
        loop.model.PlaceAt(azimuth);
        loop.Settle();
        // A captured value is rounded to a tenth: up to 0.5 tenth at each point,
        // about 0.6 deg at 360 with this calibration.
        EXPECT_NEAR(loop.state.CurrentAzimuth, azimuth, 1.5) << azimuth;
    }
}

}  // namespace
}  // namespace kestrow
