#include "links/HostText.h"

#include <algorithm>
#include <cctype>

namespace kestrow {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::optional<DecimalPrefix> ReadDecimalPrefix(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    double value = 0.0;
    bool digits = false;
    while (i < text.size() && IsDigit(text[i])) {
        value = value * 10.0 + (text[i++] - '0');
        digits = true;
    }
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        double scale = 0.1;
        while (i < text.size() && IsDigit(text[i])) {
            value += (text[i++] - '0') * scale;
            scale /= 10.0;
            digits = true;
        }
    }
    if (!digits) return std::nullopt;
    return DecimalPrefix{negative ? -value : value, i};
}

}  // namespace kestrow
