#include "win32/ClockWin32.h"

#include <windows.h>

namespace kestrow::win32 {

Win32Clock::Win32Clock() {
    LARGE_INTEGER frequency{};
    // Never fails on Windows XP and later; the fallback keeps the division defined.
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) frequency_ = frequency.QuadPart;
}

std::int64_t Win32Clock::NowMicroseconds() {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    // Split so that the product cannot overflow for counters of years.
    const std::int64_t seconds = count.QuadPart / frequency_;
    const std::int64_t rest = count.QuadPart % frequency_;
    return seconds * 1000000 + rest * 1000000 / frequency_;
}

}  // namespace kestrow::win32
