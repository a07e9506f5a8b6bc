#include "core/Sampler.h"

#include "core/Rounding.h"

namespace kestrow {

namespace {

// Only the sampler writes these fields, so a load and a store make an update;
// the arithmetic wraps (after some 24 days without an edge) instead of overflowing.
void AddTo(std::atomic<std::int32_t>& field, std::int32_t delta) {
    field.store(WrapAdd(field.load(std::memory_order_relaxed), delta));
}

}  // namespace

void Sampler::SampleTick() {
    const std::int32_t runState = s_.RunState.load();
    if (runState != Idle) AddTo(s_.DriveSinceEdge, runState);

    // The port is opened before the timer starts and closed after it stops.
    if (SerialPort* port = s_.RotatorPort.get())
        SamplePort(*port);
    else
        Simulate(runState);

    CountDown();
}

void Sampler::Simulate(std::int32_t runState) {
    // No speed is known for a non-positive SecondsPerTurn: the simulated
    // rotator stands still (the planner starts no timed move then either).
    const std::int32_t secondsPerTurn = std::atomic_ref<std::int32_t>(s_.SecondsPerTurn).load();
    if (runState == Idle || secondsPerTurn <= 0) return;
    const double step = 0.36 / secondsPerTurn;
    const double now = s_.SimAzimuth.load(std::memory_order_relaxed);
    s_.SimAzimuth.store(runState == Cw ? now + step : now - step);
}

void Sampler::SamplePort(SerialPort& port) {
    AddTo(s_.MsSinceEdge, 1);

    // A failed status query (as on a pseudo-terminal under Wine) keeps the
    // previous level, so it neither makes nor hides an edge.
    bool pulseLevel = prevPulseLevel_;
    std::uint32_t status = 0;
    if (port.ModemStatus(status)) pulseLevel = (status & kMsCtsOn) != 0;

    if (pulseLevel) highMs_ = WrapAdd(highMs_, 1);
    if (!pulseLevel && prevPulseLevel_) FallingEdge();
    prevPulseLevel_ = pulseLevel;
}

void Sampler::FallingEdge() {
    ringIndex_ = (ringIndex_ + 1) % kRingSlots;
    periodRing_[ringIndex_] = s_.MsSinceEdge.load(std::memory_order_relaxed);
    driveRing_[ringIndex_] = s_.DriveSinceEdge.load(std::memory_order_relaxed);
    s_.MsSinceEdge.store(0);
    s_.DriveSinceEdge.store(0);

    AverageScan();
    GrowWindow();

    s_.LastHighMs.store(highMs_);
    highMs_ = 0;
    s_.PulseToggle.store(!s_.PulseToggle.load(std::memory_order_relaxed));
}

void Sampler::AverageScan() {
    const std::uint32_t window = static_cast<std::uint32_t>(s_.AverageWindow.load());
    std::uint32_t windowSum = 0;
    std::int32_t windowCount = 0;
    std::int32_t driveSum = 0;
    int scanIndex = ringIndex_;

    while (windowSum <= window) {
        ++windowCount;
        if (periodRing_[scanIndex] == 0 || windowCount > kMaxScanSteps) break;
        windowSum += static_cast<std::uint32_t>(periodRing_[scanIndex]);
        driveSum = WrapAdd(driveSum, driveRing_[scanIndex]);
        scanIndex = (scanIndex + kRingSlots - 1) % kRingSlots;
        if (windowSum > window) {
            periodAverage_ = 10.0 * windowSum / windowCount;
            s_.PulseFrequency.store(1.0 / periodAverage_);
            // At most 10 x (2^32 - 1), exact in a double; a value beyond 32 bits
            // (a period of days) keeps its low 32 bits, as the display reads
            // PeriodValue unsigned.
            const double rounded = RoundHalfEven(periodAverage_);
            s_.PeriodValue.store(Wrap32(static_cast<std::int64_t>(rounded)));
        }
    }
    // Stored once, so no reader sees a partial sum.
    s_.WindowDrive.store(driveSum);
}

void Sampler::GrowWindow() {
    if (s_.RunState.load() != Idle || s_.WindowDrive.load(std::memory_order_relaxed) != 0) return;
    std::int32_t window = s_.AverageWindow.load();
    // One compare-and-swap: a reset to 1000 stored meanwhile by a rotation
    // start is never overwritten by a late growth step.
    if (window < kMaxAverageWindow) s_.AverageWindow.compare_exchange_strong(window, window + kWindowGrowth);
}

void Sampler::CountDown() {
    std::int32_t countdown = s_.StopCountdown.load();
    if (countdown < 0) return;
    // The motion this countdown belongs to: read before the swap, so that a
    // motion started after the countdown ran out is not the one halted.
    const std::uint32_t generation = s_.MotionGeneration.load();
    // A value stored by the UI thread between the load and the swap makes the
    // swap fail and stays whole for the next tick: never lost, never counted twice.
    if (s_.StopCountdown.compare_exchange_strong(countdown, countdown - 1) && countdown == 1)
        motor_.HaltMotorAtCountdownEnd(generation);
}

}  // namespace kestrow
