// The 1 ms pulse sampler: measures and averages the CTS pulse period of the
// rotator port, or moves the simulated rotator, and counts StopCountdown down.
#pragma once

#include <array>
#include <cstdint>

#include "core/Motor.h"
#include "core/RotatorState.h"

namespace kestrow {

class Sampler {
public:
    Sampler(RotatorState& state, Motor& motor) : s_(state), motor_(motor) {}

    // One millisecond; runs on the multimedia timer's thread.
    void SampleTick();

private:
    RotatorState& s_;
    Motor& motor_;
};

}  // namespace kestrow
