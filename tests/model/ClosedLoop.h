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

// Error of the estimate against the truth while turning at 55 s per turn,
// rounding excluded: the averaged period is quantised to whole milliseconds
// (+-1 ms on a sum of about 1000 ms, at most 0.4 tenths at 360 degrees where
// 1 tenth is 1.2 degrees: 0.5 deg), the compensation assumes the nominal speed
// (5 % of half a 1000 ms window plus 100 ms since the edge: 0.2 deg) and counts
// the 50 ms start delay as motion (0.33 deg). Right after a start the 1000 ms
// window still holds periods from rest, whose mean position lags by up to 1/8
// of the window's motion (0.8 deg).
constexpr double kMeasureErrorTurning = 0.5 + 0.2 + 0.33 + 0.8;

// Final error of a timed move of the closed loop: the last correction comes
// with more than 500 and at most 600 ms left, and leaves a countdown within
// 50 ms of its plan, so
//   error = (truth - estimate) + (target - estimate) x speedError + 50 ms x speed
// with the estimate off by rounding (0.5) and measurement; (target - estimate)
// is the 600 ms + 50 ms + 120 ms coast still to go. Coast and the 120 ms
// allowance cancel; the start delay is seen by the correction. At other speeds
// the parts that are motion scale with it, and the compensation's share grows
// with a speed error beyond 5 %.
double TimedMoveErrorBound(double speedError, double secondsPerTurn = 55.0);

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
    // The sampler's timer held back: gapMs pass (refresh ticks and all) before
    // its next tick, which then sees what the rotator did meanwhile.
    void LateSamplerTick(int gapMs);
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
