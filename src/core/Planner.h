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
    // Starts no move from an unknown azimuth or from a plan whose sums left the
    // 32-bit range; such a request only stops a running motion.
    void GoToTarget();
    void CorrectMove();
    // Inactive while the azimuth is unknown: the limits cannot be judged then,
    // and manual rotation must stay possible to capture a new calibration.
    void CheckTravelLimits();

private:
    // True when the plan from the present azimuth may act on the motor.
    bool PlanUsable(MovePlan& plan) const;

    RotatorState& s_;
    Motor& motor_;
};

}  // namespace kestrow
