// Text rules that the host protocols share: names compared without case, and
// decimal numbers as clients write them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrow {

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

struct DecimalPrefix {
    double value;
    std::size_t length;  // characters read
};

// A decimal number at the start of text: an optional sign, digits, and "." or
// "," with more digits; none without a digit. Far too many digits give an
// infinite value, never a NaN.
std::optional<DecimalPrefix> ReadDecimalPrefix(std::string_view text);

}  // namespace kestrow
