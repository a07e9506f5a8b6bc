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

class Planner {
public:
    Planner(RotatorState& state, Motor& motor) : s_(state), motor_(motor) {}

    MovePlan PlanMove() const;
    void GoToTarget();
    void CorrectMove();
    void CheckTravelLimits();

private:
    RotatorState& s_;
    Motor& motor_;
};

}  // namespace kestrow
