// The number value rule, the rounding of number fields and the converter's number text.
#include "converter/number_value.h"
#include "failure_status.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

namespace {

using brindlex::numberValue;
using brindlex::roundToInt16;
using converter_tests::statusOf;

struct ValueCase {
    // A std::string rather than a C string, so that the cases with an embedded NUL keep the
    // characters after it.
    std::string text;
    double value;
};

class NumberValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(NumberValue, ReadsTheTextByTheRule) {
    const ValueCase& c = GetParam();
    // This comparison allows a few units in the last place; the exact results are checked with
    // EXPECT_EQ in the limit tests below.
    EXPECT_DOUBLE_EQ(numberValue(c.text), c.value) << '"' << c.text << '"';
}

using namespace std::string_literals;

// Hexadecimal numbers that fit 16 bits are taken as signed 16-bit values, longer ones as signed
// 32-bit values: &H8000 gives -32768, &H10000 gives 65536 and &HFFFFFFFF gives -1. An exponent
// letter without digits is dropped, so "1E-" is 1. The generated case names must be unique within
// the suite, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Cases, NumberValue, ::testing::Values(
    ValueCase{"", 0}, ValueCase{"abc", 0}, ValueCase{"   ", 0}, ValueCase{"-", 0}, ValueCase{".", 0},
    ValueCase{"7", 7}, ValueCase{"  42", 42}, ValueCase{"\t\n 42", 42}, ValueCase{"+5", 5}, ValueCase{"-5", -5},
    ValueCase{"007", 7}, ValueCase{"12abc", 12}, ValueCase{"12,5", 12},
    // blanks, tabs, LFs and CRs between the characters are passed over
    ValueCase{"1 2", 12}, ValueCase{"1\t2", 12}, ValueCase{"1\n2", 12}, ValueCase{"1\r2", 12},
    ValueCase{"- 3", -3}, ValueCase{"2     ", 2}, ValueCase{"  1 0  ", 10},
    // a CR before the first character is no blank
    ValueCase{"\r5", 0}, ValueCase{" \r5", 0},
    // a NUL stops the reading
    ValueCase{"1\0"s "2", 1}, ValueCase{"\0"s "5", 0},
    ValueCase{"2.5", 2.5}, ValueCase{".5", 0.5}, ValueCase{"1.2.3", 1.2}, ValueCase{"-0.25", -0.25},
    ValueCase{"1E3", 1000}, ValueCase{"1e3", 1000}, ValueCase{"1D3", 1000}, ValueCase{"1d3", 1000},
    ValueCase{"25E-1", 2.5}, ValueCase{"1E+2", 100}, ValueCase{"1E", 1}, ValueCase{"1E-", 1}, ValueCase{"1 E 2", 100},
    ValueCase{"1E0000000000002", 100},
    ValueCase{"&H10", 16}, ValueCase{"&hff", 255}, ValueCase{"&H7FFF", 32767}, ValueCase{"&HFFFF", -1},
    ValueCase{"&H8000", -32768}, ValueCase{"&H10000", 65536}, ValueCase{"&HFFFFFFFF", -1},
    ValueCase{"&H7FFFFFFF", 2147483647.0}, ValueCase{"&O17", 15}, ValueCase{"&o777", 511},
    ValueCase{"&O8", 0}, ValueCase{"&H", 0}, ValueCase{"-&H10", -16}, ValueCase{"&H1G", 1}, ValueCase{"& H 1 0", 16}
),
                         [](const auto& c) { return testing_support::caseName(c.param.text); });

TEST(NumberValueLimits, HugeValuesComeBackBeyondEveryRange) {
    EXPECT_TRUE(std::isinf(numberValue("1E400")));
    // This needs 33 bits; it must come back as infinity and not wrap around to 0, which would pass
    // as a valid number.
    EXPECT_TRUE(std::isinf(numberValue("&H100000000")));
    EXPECT_EQ(numberValue("1E-400"), 0.0);
    // 400 nines exceed the largest double, about 1.8e308. The bound accepts infinity as well as a
    // huge finite value, since both lie outside every integer range used here.
    EXPECT_EQ(numberValue(std::string(400, '9')) > 1e300, true);
}

// Digits beyond what a double holds exactly are rounded once, as their decimal text is, not digit
// by digit.
TEST(NumberValueLimits, LongDigitRunsAreRoundedOnce) {
    // Between 2^54 and 2^55 doubles are 4 apart, so the value ending in 091 goes to the neighbour
    // ending in 092. The last case is 2^53 + 1, halfway between two doubles, and goes to the even
    // one.
    EXPECT_EQ(numberValue("24411559361931091"), 24411559361931092.0);
    EXPECT_EQ(numberValue("92030920993190389"), 92030920993190384.0);
    EXPECT_EQ(numberValue("9007199254740993"), 9007199254740992.0);
}

// The shortest text that reads back as `value`, for the name of its case.
std::string numberText(double value) {
    char text[32];
    // std::to_chars writes no terminating NUL, so the end of the text has to come from the
    // returned pointer. The shortest form of a double fits well within 32 characters.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

struct RoundCase {
    double value;
    int rounded;  // the 16-bit result, or the status
    // When this is set, status 6 is expected and `rounded` is not compared; such cases just hold 0
    // there.
    bool overflow;
};

class RoundToInt16 : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToInt16, RoundsHalvesToEvenAndRefusesWhatLeaves16Bits) {
    const RoundCase& c = GetParam();
    std::int16_t got = 0;
    // The result is passed out through `got`, because statusOf returns only the status: 0 when the
    // call went through.
    const int status = statusOf([&] { got = roundToInt16(c.value); });
    if (c.overflow) {
        EXPECT_EQ(status, 6) << c.value;
    } else {
        EXPECT_EQ(status, 0) << c.value;
        EXPECT_EQ(got, c.rounded) << c.value;
    }
}

// The limits follow from rounding before the range check. 32767.5 is a tie that goes to the even
// 32768 and is refused, while -32768.5 goes to the even -32768 and is still accepted. NaN and both
// infinities must be refused as well.
INSTANTIATE_TEST_SUITE_P(Cases, RoundToInt16, ::testing::Values(
    RoundCase{0, 0, false}, RoundCase{2.5, 2, false}, RoundCase{3.5, 4, false}, RoundCase{-2.5, -2, false},
    RoundCase{0.5, 0, false}, RoundCase{1.5, 2, false}, RoundCase{2.4999, 2, false}, RoundCase{2.5001, 3, false},
    RoundCase{32767, 32767, false}, RoundCase{32767.4, 32767, false}, RoundCase{32767.5, 0, true},
    RoundCase{32768, 0, true}, RoundCase{-32768, -32768, false}, RoundCase{-32768.5, -32768, false},
    RoundCase{-32768.6, 0, true}, RoundCase{-32769, 0, true}, RoundCase{1e300, 0, true},
    RoundCase{HUGE_VAL, 0, true}, RoundCase{-HUGE_VAL, 0, true}, RoundCase{std::nan(""), 0, true}
),
                         [](const auto& c) { return testing_support::caseName(numberText(c.param.value)); });

// The number text has a leading position for the sign, blank when the number is not negative. So 9
// is " 9" and keeps its blank, 12 loses it, 111 is cut to "11", and -1 shows its minus sign.
TEST(NumberText, LastTwoCharactersKeepTheSignPosition) {
    char buffer[40];
    EXPECT_EQ(brindlex::lastTwoOfNumberText(0, buffer), " 0");
    EXPECT_EQ(brindlex::lastTwoOfNumberText(9, buffer), " 9");
    EXPECT_EQ(brindlex::lastTwoOfNumberText(12, buffer), "12");
    EXPECT_EQ(brindlex::lastTwoOfNumberText(13, buffer), "13");
    EXPECT_EQ(brindlex::lastTwoOfNumberText(23, buffer), "23");
    EXPECT_EQ(brindlex::lastTwoOfNumberText(111, buffer), "11");
    EXPECT_EQ(brindlex::lastTwoOfNumberText(-1, buffer), "-1");
}

}  // namespace
