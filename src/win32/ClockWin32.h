// The monotonic clock over the performance counter: microsecond resolution
// and no system call on current Windows, so the sampler can read it every tick.
#pragma once

#include "core/Clock.h"

namespace kestrow::win32 {

class Win32Clock : public Clock {
public:
    Win32Clock();
    std::int64_t NowMicroseconds() override;

private:
    std::int64_t frequency_ = 1;
};

}  // namespace kestrow::win32
