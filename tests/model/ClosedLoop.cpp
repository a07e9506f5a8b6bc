#include "model/ClosedLoop.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Calibration.h"

namespace kestrow::testing {

double TimedMoveErrorBound(double speedError, double secondsPerTurn) {
    const double degPerMs = 0.36 / secondsPerTurn;
    const double scale = 55.0 / secondsPerTurn;
    const double e = std::fabs(speedError);
    const double measure = 0.5 + (0.2 * std::max(1.0, e / 0.05) + 0.33 + 0.8) * scale;
    const double hysteresis = 50 * degPerMs * (1.0 + e);
    const double remaining = (600 + 50 + 120) * degPerMs;
    return 0.5 + measure + remaining * e + hysteresis;
}

ClosedLoop::ClosedLoop(const ClosedLoopConfig& config) : model(config.model) {
    state.RotatorPortNumber = 1;
    state.EmulatorPortNumber = 0;
    state.SecondsPerTurn = config.secondsPerTurn;
    state.T000 = config.t000;
    state.T180 = config.t180;
    state.T360 = config.t360;
    ComputeCalibration(state);
    watchdog.SetSettings(config.watchdog);
    if (motor.OpenPorts() != OpenOutcome::Opened) throw std::runtime_error("the model's port did not open");
}

void ClosedLoop::SamplerMs() {
    const bool turning = model.Command() != 0;
    model.AdvanceMs();
    clock.AdvanceMs(1);
    sampler.SampleTick();
    ++nowMs;
    if (turning && model.Command() == 0) lastStopAtMs = nowMs;
}

void ClosedLoop::RefreshTick() {
    ++refreshTicks;
    RefreshCurrentAzimuth(state);
    planner.StartPendingMotion();
    planner.CorrectMove();
    planner.CheckTravelLimits();
    watchdog.Check();
}

void ClosedLoop::RunMs(long long ms) {
    const long long end = nowMs + ms;
    while (nowMs < end) {
        SamplerMs();
        const bool turning = model.Command() != 0;
        if (nowMs % 100 == 0) RefreshTick();
        if (turning && model.Command() == 0) lastStopAtMs = nowMs;
    }
}

void ClosedLoop::LateSamplerTick(int gapMs) {
    for (int i = 1; i < gapMs; ++i) {
        model.AdvanceMs();
        clock.AdvanceMs(1);
        if (++nowMs % 100 == 0) RefreshTick();
    }
    RunMs(1);
}

long long ClosedLoop::RunUntilStopped(long long limitMs) {
    const long long start = nowMs;
    while (nowMs - start < limitMs &&
           (state.RunState.load() != Idle || state.StopCountdown.load() >= 0 || model.Moving() ||
            planner.MotionPending()))
        RunMs(1);
    return nowMs - start;
}

void ClosedLoop::Settle() {
    // 400 kept edges take the window from 1000 to 5000; the slowest pulses
    // (150 ms at 0 with a calibration of 1500 there) need 60 s, two periods
    // more when the rotator was placed elsewhere (the period that jumped and
    // the next are left out), and the full window 5 s more.
    RunMs(66000);
}

void ClosedLoop::GoTo(std::int32_t target) {
    state.TargetAzimuth = target;
    planner.GoToTarget(Requester::Host);
}

}  // namespace kestrow::testing
