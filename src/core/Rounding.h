// Real-to-integer conversions of the rotator logic: nearest integer with a half
// going to the even neighbour, and 32-bit wrap-around without signed overflow.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace kestrow {

// Independent of the floating-point rounding mode (a caller could change it).
inline double RoundHalfEven(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;  // exact for every finite double
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

// The low 32 bits of a 64-bit value as a two's complement int32.
constexpr std::int32_t Wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// a + b in 32-bit two's complement, dropping the carry.
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The rounded value when it is finite and lies in INT32_MIN+1..INT32_MAX;
// INT32_MIN itself is kept free as the mark of an unusable azimuth.
inline std::optional<std::int32_t> RoundToInt32(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    const double r = RoundHalfEven(x);
    if (r <= -2147483648.0 || r > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

}  // namespace kestrow
