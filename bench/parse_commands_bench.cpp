// Cost of ParseCommands per byte of ReceiveText, from 1 KiB to 64 KiB: the
// ready text is taken off in one step and split in one pass, so the rate in
// bytes per second should not fall as the text grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "fakes/Rigs.h"

namespace kestrow {
namespace {


// A busy host: reports, moves (accepted and rejected), stops, empty and
// unknown commands. Filled up to size bytes and ended by a CR.
std::string CommandStream(std::size_t size) {
    static const std::string kPattern = "C\rM090\rS,\r,Cxyz\rM451\rm12\r\nC,";
    std::string text;
    while (text.size() + kPattern.size() < size) text += kPattern;
    text.append(size - 1 - text.size(), ' ');
    text.push_back('\r');
    return text;
}

// One unfinished command with no CR at all: the search for the last CR scans it all.
std::string UnfinishedStream(std::size_t size) { return "C" + std::string(size - 1, 'x'); }

struct Rig : testing::EmulatorRig {
    Rig() : EmulatorRig(2) {}
    // Lands the stream in ReceiveText through polls of at most 1024 bytes.
    void Load(const std::string& bytes) {
        script->incoming.assign(bytes.begin(), bytes.end());
        while (!script->incoming.empty()) protocol.PollEmulatorPort();
        port->written.clear();
        opener.log.clear();
        window.titles.clear();
        window.events.clear();
    }
};

template <std::string (*MakeStream)(std::size_t)>
void BM_ParseCommands(benchmark::State& bench) {
    const std::string stream = MakeStream(std::size_t(bench.range(0)));
    Rig rig;
    for (auto _ : bench) {
        rig.Load(stream);
        const auto start = std::chrono::steady_clock::now();
        rig.protocol.ParseCommands();
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(rig.protocol.ReceiveText().data());
        bench.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    bench.SetBytesProcessed(std::int64_t(bench.iterations()) * std::int64_t(stream.size()));
    bench.counters["bytes"] = double(stream.size());
}

// 1 KiB, the most a tick can see (the bound plus one poll), and 64 KiB, which
// only repeated polls without a parse in between can build.
constexpr std::int64_t kTickMax = std::int64_t(kMaxUnfinishedCommandBytes) + 1024;

BENCHMARK_TEMPLATE(BM_ParseCommands, CommandStream)->Arg(1024)->Arg(kTickMax)->Arg(64 * 1024)->UseManualTime();
BENCHMARK_TEMPLATE(BM_ParseCommands, UnfinishedStream)->Arg(1024)->Arg(kTickMax)->Arg(64 * 1024)->UseManualTime();

}  // namespace
}  // namespace kestrow
