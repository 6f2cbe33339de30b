#include "converter/number_value.h"

#include "converter/failure.h"
#include "converter/qwk_format.h"
#include "converter/shortcuts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace brindlex {

namespace {

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isInnerSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the characters of a number, passing over the blanks that may stand between them.
struct NumberScanner {
    std::string_view text;
    std::size_t pos = 0;

    int peek() {
        while (pos < text.size() && isInnerSpace(text[pos])) ++pos;
        if (pos >= text.size() || text[pos] == '\0') return -1;
        return static_cast<unsigned char>(text[pos]);
    }
    void take() { ++pos; }
};

int digitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// &H and &O numbers keep the 16-bit (or 32-bit) two's complement reading of their digits.
double radixValue(NumberScanner& scan, int radix) {
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (int c = scan.peek(); digitValue(c) < radix; c = scan.peek()) {
        scan.take();
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) tooLarge = true;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digitValue(c));
    }
    if (tooLarge || value > 0xFFFFFFFFu) return std::numeric_limits<double>::infinity();
    if (value <= 0xFFFFu) return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// Shortcut of the number value rule, for plain decimal digits, by far the most common text: one
// to fifteen digits and nothing else, whose value is exact in a double (below 2^53), need no
// scanner. Any other text is left to the general rule: false.
bool usualDigitsValue(std::string_view text, double& value) {
    if (text.empty() || text.size() > 15 || !std::all_of(text.begin(), text.end(), isDigit)) return false;
    value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return true;
}

}  // namespace

double numberValue(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isLeadingSpace(text[start])) ++start;
    // A CR is passed over only between the characters of a number, not before the first.
    if (start < text.size() && text[start] == '\r') return 0.0;
    if constexpr (shortcutsOn) {
        double value = 0;
        if (usualDigitsValue(text.substr(start), value)) return value;
    }
    NumberScanner scan{text, start};

    bool negative = false;
    int c = scan.peek();
    if (c == '+' || c == '-') {
        negative = (c == '-');
        scan.take();
        c = scan.peek();
    }
    if (c == '&') {
        scan.take();
        c = scan.peek();
        double value = 0;
        if (c == 'H' || c == 'h') {
            scan.take();
            value = radixValue(scan, 16);
        } else if (c == 'O' || c == 'o') {
            scan.take();
            value = radixValue(scan, 8);
        }
        return negative ? -value : value;
    }

    std::string number;
    if (negative) number += '-';
    bool anyDigit = false;
    bool point = false;
    for (c = scan.peek(); isDigit(c) || (c == '.' && !point); c = scan.peek()) {
        scan.take();
        if (c == '.') {
            point = true;
        } else {
            anyDigit = true;
        }
        number += static_cast<char>(c);
    }
    if (!anyDigit) return 0.0;

    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        scan.take();
        std::string exponent;
        c = scan.peek();
        if (c == '+' || c == '-') {
            if (c == '-') exponent += '-';
            scan.take();
            c = scan.peek();
        }
        std::size_t significant = 0;
        for (; isDigit(c); c = scan.peek()) {
            scan.take();
            if (c == '0' && significant == 0) continue;
            // Any exponent of more than six digits is already far out of range.
            if (significant < 7) exponent += static_cast<char>(c);
            ++significant;
        }
        if (significant > 0) number += 'e' + exponent;
    }
    return std::strtod(number.c_str(), nullptr);
}

bool fitsInt16(double value) {
    const double rounded = std::nearbyint(value);
    return rounded >= int16Min && rounded <= int16Max;
}

std::int16_t roundToInt16(double value) {
    if (!fitsInt16(value)) fail(statusOverflow);
    return static_cast<std::int16_t>(std::nearbyint(value));
}

std::string_view lastTwoOfNumberText(double value, char (&buffer)[40]) {
    std::size_t len = 0;
    buffer[len++] = value < 0 ? '-' : ' ';
    const double magnitude = std::fabs(value);
    char* first = buffer + len;
    char* last = buffer + sizeof buffer;
    std::to_chars_result r{};
    if (magnitude == std::floor(magnitude) && magnitude < 1e15) {
        r = std::to_chars(first, last, static_cast<long long>(magnitude));
    } else {
        r = std::to_chars(first, last, magnitude);
        // Fractions print without a zero before the point.
        if (r.ec == std::errc{} && r.ptr - first > 1 && first[0] == '0' && first[1] == '.') {
            std::copy(first + 1, r.ptr, first);
            --r.ptr;
        }
    }
    len = static_cast<std::size_t>(r.ptr - buffer);
    return std::string_view(buffer + len - 2, 2);
}

}  // namespace brindlex
