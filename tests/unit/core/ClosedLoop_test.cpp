// The rotator control against the rotator interface model, in virtual time.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Calibration.h"
#include "model/ClosedLoop.h"

namespace kestrow {
namespace {

using testing::ClosedLoop;
using testing::ClosedLoopConfig;

// Nominal speed at 55 s per turn: 0.36 / 55 degrees per millisecond.
constexpr double kDegPerMs = 0.36 / 55;

// Error of the estimate against the truth, rounding excluded: the averaged
// period is quantised to whole milliseconds (+-1 ms on a sum of about 1000 ms,
// at most 0.4 tenths at 360 degrees where 1 tenth is 1.2 degrees: 0.5 deg), the
// compensation assumes the nominal speed (5 % of half a 1000 ms window plus
// 100 ms since the edge: 0.2 deg) and counts the 50 ms start delay as motion
// (0.33 deg). Right after a start the 1000 ms window still holds periods from
// rest, whose mean position lags by up to 1/8 of the window's motion (0.8 deg).
constexpr double kMeasureErrorTurning = 0.5 + 0.2 + 0.33 + 0.8;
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

// Final error of a timed move: the last correction comes with more than 500
// and at most 600 ms left, and leaves a countdown within 50 ms of its plan, so
//   error = (truth - estimate) + (target - estimate) x speedError + 50 ms x speed
// with the estimate off by rounding (0.5) and measurement; (target - estimate)
// is the 600 ms + 50 ms + 120 ms coast still to go, 5 deg. Coast and the
// 120 ms allowance cancel; the start delay is seen by the correction.
double MoveErrorBound(double speedError) {
    const double hysteresis = 50 * kDegPerMs * (1.0 + std::fabs(speedError));
    const double remaining = (600 + 50 + 120) * kDegPerMs;
    return 0.5 + kMeasureErrorTurning + remaining * std::fabs(speedError) + hysteresis;
}

class ClosedLoopMoves : public ::testing::TestWithParam<double> {};

TEST_P(ClosedLoopMoves, ReachTargetsAcrossTheRange) {
    const double speedError = GetParam();
    ClosedLoopConfig config;
    config.model.speedError = speedError;
    ClosedLoop loop(config);
    loop.Settle();
    const double bound = MoveErrorBound(speedError);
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
