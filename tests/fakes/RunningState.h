// The state record of a program whose 1 ms sampler runs, as every test of
// motions needs it: without the sampler no motion may start.
#pragma once

#include "core/RotatorState.h"

namespace kestrow::testing {

struct RunningState : RotatorState {
    RunningState() { SamplerRunning = true; }
};

}  // namespace kestrow::testing
