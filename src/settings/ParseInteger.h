// The program's one number syntax, used for the settings file and the
// emulator port's move command.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrow {

struct ParsedInteger {
    std::int32_t value = 0;
    bool accepted = false;
};

// Decimal with an optional sign, or hexadecimal after "$", "x", "X", "0x" or
// "0X"; leading blanks skipped; the text ends at its first zero byte. On
// rejection the value is what the digits read so far add up to, unsigned.
ParsedInteger ParseInteger(std::string_view text);

}  // namespace kestrow
