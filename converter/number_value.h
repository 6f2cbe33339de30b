// The number value rule: how the converter turns text into a number, wherever it does.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindlex {

// A decimal digit, 0 to 9 (a byte, or a reader's endOfFile).
constexpr bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }

// Leading blanks, tabs and LFs skipped; an optional sign, digits with at most one decimal point
// and an optional exponent brought in by E or D; &H and &O bring in hexadecimal and octal digits.
// Blanks, tabs, LFs and CRs between the characters of the number are ignored; reading stops at the
// first character that cannot continue the number, or a NUL. Text without a number gives 0.
// A value too large for a double comes back as an infinity.
double numberValue(std::string_view text);

// Rounds to the nearest integer, halves to the even neighbour, and fails with status 6 when the
// result lies outside -32768..32767.
std::int16_t roundToInt16(double value);

// True when the value, rounded half to even, lies within -32768..32767.
bool fitsInt16(double value);

// The last two characters of the decimal text of a number as the converter prints it: a sign
// position (blank or minus) before the digits, so 9 gives " 9" and 13 gives "13".
std::string_view lastTwoOfNumberText(double value, char (&buffer)[40]);

}  // namespace brindlex
