// Fuzz target: the safety simulation driven by the fuzzer's bytes. They are
// decoded into a history (the setup, then up to 200 events) by the builders
// RapidCheck draws from in the unit tests, so coverage guides the search for
// an order of events that breaks a safety promise; the checker is the same.
// A broken promise aborts with the history, as C++ for the regression table.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sim/Scenario.h"
#include "sim/Simulation.h"

namespace {

using namespace kestrow::sim;

constexpr std::size_t kMaxEvents = 200;

class BytesSource : public Source {
public:
    explicit BytesSource(FuzzedDataProvider& data) : data_(data) {}
    int Pick(int lo, int hi) override { return data_.ConsumeIntegralInRange<int>(lo, hi); }

private:
    FuzzedDataProvider& data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    BytesSource source(input);
    Scenario scenario;
    scenario.setup = MakeSetup(source);
    while (input.remaining_bytes() > 0 && scenario.events.size() < kMaxEvents)
        scenario.events.push_back(MakeEvent(source));
    const Outcome outcome = RunScenario(scenario);
    if (!outcome.ok) {
        std::fprintf(stderr, "safety simulation: %s\nafter %zu events of:\n%s\n", outcome.violation.c_str(),
                     outcome.failedAfter, Describe(scenario).c_str());
        std::abort();
    }
    return 0;
}
