// parseDecimal: the reading of tavorn's numeric arguments.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "nodestatus/arguments.h"

namespace {

using nodestatus::parseDecimal;

struct DecimalCase {
    std::string text;
    std::optional<int> value;  // empty: refused as outside the 16-bit range
};

TEST(ParseDecimal, ReadsSignAndLeadingDigits) {
    // Text without a digit after at most one sign reads as 0 and is not refused, so "--1" gives 0.
    // Leading spaces and tabs are skipped, CR and LF are not: " \t 9" gives 9, "\n4" gives 0.
    // Leading zeros don't count towards the range.
    const DecimalCase cases[] = {
        {"0", 0},          {"7", 7},           {"3x", 3},          {"1.5", 1},        {"x", 0},
        {"", 0},           {" 12", 12},        {"\t\t5", 5},       {" \t 9", 9},      {"+1", 1},
        {"-3", -3},        {"1abc", 1},        {"+", 0},           {"-", 0},          {"--1", 0},
        {"+-1", 0},        {"\n4", 0},         {"\r4", 0},         {"4 2", 4},        {"0000000000000042", 42},
        {"32767", 32767},  {"-32768", -32768}, {"32768", {}},      {"-32769", {}},    {"65537", {}},
        {"99999999999999999999999", {}},       {"-99999999999999999999", {}},         {"00032767x", 32767},
    };
    for (const DecimalCase& c : cases) {
        const std::optional<std::int16_t> got = parseDecimal(c.text);
        // A mismatch here ends the whole test, leaving later rows unrun; past it, a value in got
        // means c.value holds one too, so both can be dereferenced.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_EQ(*got, *c.value) << '"' << c.text << '"';
        }
    }
}

}  // namespace
