// A monotonic clock in microseconds, read by the 1 ms sampler on its thread
// and by the refresh tick; virtual time in tests.
#pragma once

#include <cstdint>

namespace kestrow {

class Clock {
public:
    virtual ~Clock() = default;
    // Never goes back; safe to call from any thread.
    virtual std::int64_t NowMicroseconds() = 0;
};

}  // namespace kestrow
