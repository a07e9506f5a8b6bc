#include "settings/ParseInteger.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrow {
namespace {

struct Case {
    std::string text;
    std::int32_t value;
    bool accepted;
};

void PrintTo(const Case& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class ParseIntegerCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParseIntegerCases, GivesValueAndVerdict) {
    const Case& c = GetParam();
    const ParsedInteger r = ParseInteger(c.text);
    EXPECT_EQ(r.value, c.value) << "text \"" << c.text << "\"";
    EXPECT_EQ(r.accepted, c.accepted) << "text \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseIntegerCases,
    ::testing::Values(
        // decimal, signs, leading zeros
        Case{"0", 0, true}, Case{"90", 90, true}, Case{"090", 90, true}, Case{"+90", 90, true},
        Case{"-5", -5, true}, Case{"-0", 0, true}, Case{"0000000000002147483647", 2147483647, true},
        Case{"2147483647", 2147483647, true}, Case{"-2147483648", INT32_MIN, true},
        // hexadecimal prefixes, both letter cases of digits
        Case{"$3E8", 1000, true}, Case{"x3e8", 1000, true}, Case{"X3E8", 1000, true}, Case{"0x3E8", 1000, true},
        Case{"0X3e8", 1000, true}, Case{"$FFFFFFFF", -1, true}, Case{"$80000000", INT32_MIN, true},
        Case{"$0", 0, true},
        // blanks: leading bytes 32 skipped, anything else rejects
        Case{"  90", 90, true}, Case{" 0x5A", 90, true}, Case{"90 ", 90, false}, Case{"\t90", 0, false},
        Case{" ", 0, false}, Case{"", 0, false},
        // the text ends at its first zero byte
        Case{std::string("12\0x", 4), 12, true}, Case{std::string("\0" "12", 3), 0, false},
        // sign or prefix without digits, sign before a prefix, sign after blanks then blank
        Case{"+", 0, false}, Case{"-", 0, false}, Case{"$", 0, false}, Case{"0x", 0, false}, Case{"x", 0, false},
        Case{"-$5", 0, false}, Case{"+0x5", 0, false}, Case{"- 5", 0, false}, Case{"$ 5", 0, false},
        // partial values: the digits read before the failure, without the sign
        Case{"90.5", 90, false}, Case{"12x", 12, false}, Case{"-12x", 12, false}, Case{"abc", 0, false},
        Case{"$5G", 5, false}, Case{"0x1g", 1, false}, Case{"1e3", 1, false},
        // out of range: rejected; the partial value keeps the digits that were in range
        Case{"2147483648", 214748364, false}, Case{"-2147483649", 214748364, false},
        Case{"99999999999", 999999999, false}, Case{"$100000000", 0x10000000, false}));

}  // namespace
}  // namespace kestrow
