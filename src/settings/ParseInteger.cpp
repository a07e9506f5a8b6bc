#include "settings/ParseInteger.h"

namespace kestrow {
namespace {

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

}  // namespace

ParsedInteger ParseInteger(std::string_view text) {
    if (auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);

    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;

    bool negative = false;
    int base = 10;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }

    // Accumulate in 64 bits; stop counting once the value can no longer fit,
    // so the partial value of a rejected text stays what was read in range.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    std::uint64_t magnitude = 0;
    bool anyDigit = false;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0) break;
        const std::uint64_t next = magnitude * std::uint64_t(base) + std::uint64_t(d);
        if (next > limit) {
            overflow = true;
            break;
        }
        magnitude = next;
        anyDigit = true;
    }

    ParsedInteger result;
    result.value = std::int32_t(std::uint32_t(magnitude));
    if (!anyDigit || overflow || i != text.size()) return result;

    result.accepted = true;
    if (base == 10 && negative) result.value = std::int32_t(0u - std::uint32_t(magnitude));
    return result;
}

}  // namespace kestrow
