// The sampler's timer held back now and then, as on a loaded machine: a gap
// of 5 to 16 ms every 50 to 250 ms, against none in the same run. Prints the
// display's spread at rest at 10, 180, 360 and 440 degrees in the 15 s after
// a move ended (the averaging window then still short), and the end errors of
// timed moves across the travel, in virtual time.
//   late_ticks_bench [seeds]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "core/Calibration.h"
#include "model/ClosedLoop.h"

using namespace kestrow;
using kestrow::testing::ClosedLoop;
using kestrow::testing::ClosedLoopConfig;

namespace {

constexpr int kGapsMs[] = {0, 5, 8, 12, 16};
constexpr double kSecondsPerTurn = 30.0;

ClosedLoopConfig Rotator(double startAzimuth) {
    ClosedLoopConfig config;
    config.model.secondsPerTurn = kSecondsPerTurn;
    config.secondsPerTurn = static_cast<std::int32_t>(kSecondsPerTurn);
    config.model.startAzimuth = startAzimuth;
    return config;
}

// Runs ms of virtual time with a late tick of gapMs every 50..250 ms; calls
// watch(loop) every 10 ms.
template <typename Watch>
void RunWithLateTicks(ClosedLoop& loop, long long ms, int gapMs, std::mt19937& random, Watch watch) {
    std::uniform_int_distribution<int> between(50, 250);
    const long long end = loop.nowMs + ms;
    long long next = loop.nowMs + between(random);
    while (loop.nowMs < end && watch(loop)) {
        if (gapMs > 0 && loop.nowMs >= next) {
            loop.LateSamplerTick(gapMs);
            next = loop.nowMs + between(random);
        }
        loop.RunMs(10);
    }
}

void SpreadAtRest() {
    std::printf("Display at rest, 15 s after a move (degrees: shown minus true, min..max)\n");
    std::printf("%8s", "azimuth");
    for (const int gap : kGapsMs) std::printf("   gap %2d ms    ", gap);
    std::printf("\n");
    for (const int target : {10, 180, 360, 440}) {
        std::printf("%8d", target);
        for (const int gap : kGapsMs) {
            ClosedLoop loop(Rotator(target < 200 ? target + 40 : target - 60));
            loop.Settle();
            loop.GoTo(target);
            loop.RunUntilStopped(60000);
            loop.RunMs(1500);
            std::mt19937 random(target * 100 + gap);
            double low = 1e9, high = -1e9;
            RunWithLateTicks(loop, 15000, gap, random, [&](ClosedLoop& l) {
                const double off = EstimateAzimuth(l.state) - l.model.Azimuth();
                low = std::min(low, off);
                high = std::max(high, off);
                return true;
            });
            std::printf("  %+5.2f..%+5.2f  ", low, high);
        }
        std::printf("\n");
    }
}

void MoveEnds(int seeds) {
    std::printf("\nTimed moves 180-440, 440-90, 90-300, 300-20 (380), %d times each: end error mean / worst\n", seeds);
    for (const int gap : kGapsMs) {
        double sum = 0.0, worst = 0.0;
        int moves = 0;
        for (int seed = 0; seed < seeds; ++seed) {
            for (const auto& [from, to] : {std::pair{180, 440}, {440, 90}, {90, 300}, {300, 20}}) {
                ClosedLoop loop(Rotator(from));
                loop.Settle();
                std::mt19937 random(static_cast<unsigned>(seed * 7 + gap));
                loop.GoTo(to);
                RunWithLateTicks(loop, 60000, gap, random, [](ClosedLoop& l) {
                    return l.state.RunState.load() != Idle || l.state.StopCountdown.load() >= 0 || l.model.Moving() ||
                           l.planner.MotionPending();
                });
                const double error = std::fabs(std::remainder(loop.model.Azimuth() - to, 360.0));
                sum += error;
                worst = std::max(worst, error);
                ++moves;
            }
        }
        std::printf("  gap %2d ms: %.2f / %.2f over %d moves\n", gap, sum / moves, worst, moves);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
    SpreadAtRest();
    MoveEnds(seeds);
    return 0;
}
