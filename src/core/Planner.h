// Timed moves to a target azimuth, the in-flight correction and the travel limits.
#pragma once

#include <cstdint>

#include "core/Motor.h"
#include "core/RotatorState.h"

namespace kestrow {

struct MovePlan {
    std::int32_t driveMs;
    std::int32_t angle;  // negative: counter-clockwise
};

constexpr std::int32_t kEarlyStopMs = 120;
constexpr std::int32_t kMinMoveMs = 200;
constexpr std::int32_t kCorrectAboveMs = 500;
constexpr std::int32_t kMinCorrectedMs = 300;
constexpr std::int32_t kCorrectionStepMs = 50;
constexpr std::int32_t kTravelMin = 0;
constexpr std::int32_t kTravelMax = 450;

class Planner {
public:
    Planner(RotatorState& state, Motor& motor) : s_(state), motor_(motor) {}

    // The plan in 32-bit two's complement, carries dropped.
    MovePlan PlanMove() const;
    // Starts no move from an azimuth the display cannot show (unknown, no
    // pulses, out of range), while no motion may start, or from a plan whose
    // sums left the 32-bit range; such a request only stops a running motion.
    void GoToTarget();
    // Re-plans a timed move from the present estimate. Never extends a motion
    // whose estimate has passed the target in its direction of travel: that
    // motion ends at once.
    void CorrectMove();
    // A motion still running while the display shows no azimuth is stopped:
    // no limit can be told then.
    void CheckTravelLimits();

private:
    // True when the plan from the present azimuth may act on the motor.
    bool PlanUsable(MovePlan& plan) const;

    RotatorState& s_;
    Motor& motor_;
};

}  // namespace kestrow
