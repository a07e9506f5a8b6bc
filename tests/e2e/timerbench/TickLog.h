// The timer benchmark's record of ticks: one QueryPerformanceCounter reading
// per tick in an array sized before the timer starts, so the callback never
// allocates, and the figures derived from it once the timer has stopped.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kestrow::timerbench {

class TickLog {
public:
    explicit TickLog(std::size_t capacity) : stamps_(capacity) {}

    // Called on the timer's thread only; ticks past the capacity are counted, not stamped.
    void Record() {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const std::size_t index = count_.load(std::memory_order_relaxed);
        if (index < stamps_.size()) stamps_[index] = now.QuadPart;
        count_.store(index + 1, std::memory_order_release);
    }

    std::size_t Count() const { return count_.load(std::memory_order_acquire); }

    // Gaps between consecutive stamped ticks, in counter units, sorted ascending.
    std::vector<std::int64_t> SortedGaps() const {
        const std::size_t stamped = std::min(Count(), stamps_.size());
        std::vector<std::int64_t> gaps;
        for (std::size_t i = 1; i < stamped; ++i) gaps.push_back(stamps_[i] - stamps_[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        return gaps;
    }

private:
    std::vector<std::int64_t> stamps_;
    std::atomic<std::size_t> count_{0};
};

// The gap that 99 % of the gaps do not exceed (nearest rank); 0 without gaps.
inline std::int64_t Percentile99(const std::vector<std::int64_t>& sortedGaps) {
    if (sortedGaps.empty()) return 0;
    const std::size_t rank = (sortedGaps.size() * 99 + 99) / 100;  // ceil(0.99 n), at least 1
    return sortedGaps[rank - 1];
}

}  // namespace kestrow::timerbench
