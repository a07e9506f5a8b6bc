// The 1 ms pulse sampler: measures and averages the CTS pulse period of the
// rotator port, or moves the simulated rotator, and counts StopCountdown down.
// Time is taken from the clock, not from the number of ticks, so a late or
// missed tick neither stretches a timed move nor shortens a period.
#pragma once

#include <array>
#include <cstdint>

#include "core/Clock.h"
#include "core/Motor.h"
#include "core/RotatorState.h"

namespace kestrow {

constexpr int kRingSlots = 128;
constexpr int kMaxScanSteps = 100;
constexpr std::int32_t kMinAverageWindow = 1000;
constexpr std::int32_t kMaxAverageWindow = 5000;
constexpr std::int32_t kWindowGrowth = 10;
// A gap between ticks up to this long is timer jitter (a tick is late by a
// millisecond or two on a loaded machine); a longer gap is a pause once it
// also exceeds half the newest period, since then an edge may have gone unseen.
constexpr std::int64_t kJitterUs = 3000;
constexpr std::int32_t kJitterMs = 3;
// An edge seen by a tick that came later than the jitter allows happened
// somewhere in the gap before it: its time is uncertain by that much. Inside
// the window such an edge ends one period and starts the next, so its error
// cancels out of their sum; at either end of the window it moves the average
// by the gap divided by the number of periods (a 12 ms gap over 30 periods at
// 440 degrees: 6 degrees). So the window ends on edges seen on time: a late
// newest edge keeps the last average (for a few edges at most, so that a
// timer late all the time still gets averages), and a late oldest one takes
// one older period in.
constexpr int kMaxLateEdgesHeld = 3;

class Sampler {
public:
    Sampler(RotatorState& state, Motor& motor, Clock& clock) : s_(state), motor_(motor), clock_(clock) {}

    // One tick of the periodic timer; runs on the multimedia timer's thread.
    void SampleTick();

private:
    // Whole milliseconds since the last tick (the first tick counts one); the
    // fraction is carried to the next tick.
    std::int32_t TakeElapsedMs(std::int64_t nowUs);
    // A gap in which an edge could have passed unseen.
    bool PausedSince(std::int64_t nowUs) const;
    void SamplePort(SerialPort& port, std::int32_t elapsedMs, bool paused, bool late);
    void Simulate(std::int32_t runState, std::int32_t elapsedMs);
    void FallingEdge(bool paused, bool late);
    void AverageScan(bool newestLate);
    // Keeps the published average over a period whose ending edge came late.
    void HoldAverage();
    void GrowWindow();
    void CountDown(std::int32_t elapsedMs);
    // Of elapsedMs, the whole milliseconds since stampUs.
    std::int32_t SinceMs(std::int64_t stampUs, std::int32_t elapsedMs) const;

    RotatorState& s_;
    Motor& motor_;
    Clock& clock_;

    // Touched by the sampler thread alone.
    std::int64_t nowUs_ = 0;
    std::int64_t lastTickUs_ = 0;
    std::int64_t countedUs_ = 0;  // time already counted in whole milliseconds
    bool started_ = false;
    // The period under way spans a pause: it may hold two periods or have an
    // edge of unknown time, so it is left out of the average.
    bool periodSpansPause_ = false;
    bool edgeSeen_ = false;
    std::int32_t lastPeriod_ = 0;  // the last one measured, kept or not; 0: none yet
    std::int32_t highMs_ = 0;
    bool prevPulseLevel_ = false;  // low
    std::array<std::int32_t, kRingSlots> periodRing_{};  // 0 = never written
    std::array<std::int32_t, kRingSlots> driveRing_{};
    // Whether the edge that began each period was seen on time.
    std::array<bool, kRingSlots> startOnTimeRing_{};
    bool lastEdgeOnTime_ = false;
    // Newest edges seen late since the last published average, and the drive
    // of their periods, which the held average's window does not cover.
    bool averagePublished_ = false;
    int lateEdgesHeld_ = 0;
    std::int32_t driveSinceAverage_ = 0;
    std::int32_t averageWindowDrive_ = 0;  // of the last published average
    int ringIndex_ = 0;  // slot of the newest period; the first goes to slot 1
    double periodAverage_ = 0.0;  // tenths of a millisecond
};

}  // namespace kestrow
