// Cost of one SampleTick: with the rotator port and no edge (the baseline),
// a falling edge with a full 100-step averaging scan, and in simulation.
#include <benchmark/benchmark.h>

#include "fakes/Rigs.h"

namespace {

using namespace kestrow;
using namespace kestrow::testing;

struct Bench : SamplerRig {
    explicit Bench(bool withPort) {
        if (withPort) OpenRotatorPort();
    }
};

void TickWithoutEdge(benchmark::State& state) {
    Bench b(true);
    b.script->modemStatus = 0;
    for (auto _ : state) b.SamplerTick();
    benchmark::DoNotOptimize(b.s.MsSinceEdge.load());
}
BENCHMARK(TickWithoutEdge);

// A period of two ticks: 100 periods sum to 200, never above the window, so
// every falling edge scans the full 100 steps. One iteration is the high tick
// and the falling-edge tick.
void RisingTickThenFallingEdgeWithFullScan(benchmark::State& state) {
    Bench b(true);
    for (int i = 0; i < 300; ++i) {
        b.script->modemStatus = (i % 2) ? 0 : kMsCtsOn;
        b.SamplerTick();
    }
    for (auto _ : state) {
        b.script->modemStatus = kMsCtsOn;
        b.SamplerTick();
        b.script->modemStatus = 0;
        b.SamplerTick();
    }
    benchmark::DoNotOptimize(b.s.WindowDrive.load());
}
BENCHMARK(RisingTickThenFallingEdgeWithFullScan);

void TickInSimulation(benchmark::State& state) {
    Bench b(false);
    b.s.RunState = Cw;
    for (auto _ : state) b.SamplerTick();
    benchmark::DoNotOptimize(b.s.SimAzimuth.load());
}
BENCHMARK(TickInSimulation);

}  // namespace
