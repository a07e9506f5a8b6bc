// The 1 ms pulse sampler: measures and averages the CTS pulse period of the
// rotator port, or moves the simulated rotator, and counts StopCountdown down.
#pragma once

#include <array>
#include <cstdint>

#include "core/Motor.h"
#include "core/RotatorState.h"

namespace kestrow {

constexpr int kRingSlots = 128;
constexpr int kMaxScanSteps = 100;
constexpr std::int32_t kMinAverageWindow = 1000;
constexpr std::int32_t kMaxAverageWindow = 5000;
constexpr std::int32_t kWindowGrowth = 10;

class Sampler {
public:
    Sampler(RotatorState& state, Motor& motor) : s_(state), motor_(motor) {}

    // One millisecond; runs on the multimedia timer's thread.
    void SampleTick();

private:
    void SamplePort(SerialPort& port);
    void Simulate(std::int32_t runState);
    void FallingEdge();
    void AverageScan();
    void GrowWindow();
    void CountDown();

    RotatorState& s_;
    Motor& motor_;

    // Touched by the sampler thread alone.
    std::int32_t highMs_ = 0;
    bool prevPulseLevel_ = false;  // low
    std::array<std::int32_t, kRingSlots> periodRing_{};  // 0 = never written
    std::array<std::int32_t, kRingSlots> driveRing_{};
    int ringIndex_ = 0;  // slot of the newest period; the first goes to slot 1
    double periodAverage_ = 0.0;  // tenths of a millisecond
};

}  // namespace kestrow
