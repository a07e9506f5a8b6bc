// Virtual time for the sampler and the refresh tick: moves only when a test
// moves it. Atomic, since the sampler thread reads it in the race tests.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Clock.h"

namespace kestrow::testing {

class FakeClock : public Clock {
public:
    std::int64_t NowMicroseconds() override { return now.load(); }
    void AdvanceMs(std::int64_t ms) { now.fetch_add(ms * 1000); }
    void AdvanceUs(std::int64_t us) { now.fetch_add(us); }

    // Far from 0, as a real counter is.
    std::atomic<std::int64_t> now{1'000'000'000};
};

}  // namespace kestrow::testing
