// The program's rotator control against the rotator model in virtual time:
// the sampler every millisecond, the refresh tick's estimate, correction and
// travel limits, the watchdog and a motion waiting for the motor to rest
// every 100 ms.
#pragma once

#include <cstdint>

#include "core/Motor.h"
#include "core/Planner.h"
#include "core/RotatorState.h"
#include "core/Sampler.h"
#include "core/Watchdog.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeWindow.h"
#include "fakes/RunningState.h"
#include "model/RotatorModel.h"

namespace kestrow::testing {

struct ClosedLoopConfig {
    RotatorModelConfig model;
    // The program's own settings.
    std::int32_t secondsPerTurn = 55;
    std::int32_t t000 = 1000, t180 = 600, t360 = 400;
    WatchdogSettings watchdog;
};

class ClosedLoop {
public:
    explicit ClosedLoop(const ClosedLoopConfig& config = {});

    // Runs virtual milliseconds; refresh ticks fall on multiples of 100 ms.
    void RunMs(long long ms);
    // Runs until the motor is idle, no countdown runs and the model has
    // stopped, at most limitMs; returns the virtual time taken.
    long long RunUntilStopped(long long limitMs);
    // Lets the averaging window grow to its longest and fill at rest.
    void Settle();
    // A move request as the host links make it.
    void GoTo(std::int32_t target);

    RunningState state;
    FakeWindow window;
    RotatorModel model;
    RotatorModelOpener opener{model};
    FakeClock clock;
    Motor motor{state, opener, clock, window};
    Sampler sampler{state, motor, clock};
    Planner planner{state, motor};
    Watchdog watchdog{state, motor, clock};
    long long nowMs = 0;
    int refreshTicks = 0;
    // When the lines last went from a turn to idle; -1: not yet.
    long long lastStopAtMs = -1;

private:
    void SamplerMs();
    void RefreshTick();
};

}  // namespace kestrow::testing
