// Fuzz target: any bytes as the text of ParseInteger, zero bytes included.
// Checks that an accepted text is not empty and reads back from its decimal
// form to the same value, that only the text before the first zero byte counts
// and that leading blanks change nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/ParseInteger.h"

namespace {

using namespace kestrow;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "parse integer fuzz: %s\n", what);
    std::abort();
}

bool Same(ParsedInteger a, ParsedInteger b) { return a.accepted == b.accepted && a.value == b.value; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedInteger parsed = ParseInteger(text);

    const std::string_view beforeZero = text.substr(0, text.find('\0'));
    Require(Same(ParseInteger(std::string(beforeZero)), parsed), "bytes after the first zero byte changed the result");
    Require(Same(ParseInteger(" " + std::string(text)), parsed), "a leading blank changed the result");

    if (parsed.accepted) {
        Require(!beforeZero.empty(), "an empty text was accepted");
        const ParsedInteger again = ParseInteger(std::to_string(parsed.value));
        Require(again.accepted && again.value == parsed.value,
                "the decimal form of an accepted value reads back otherwise");
    }
    return 0;
}
