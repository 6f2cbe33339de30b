// tavorn's argument list: the bytes cut at NULs into arguments after the invocation name. The
// scan either refuses with a message or gives a request within the ranges. The numeric reading is
// checked without a second copy of its rule: a number text made from a known value reads as that
// value (or is refused outside 16 bits), and leading blanks and tabs, or anything after a
// non-digit, change no reading.
#include "fuzz_support.h"
#include "nodestatus/arguments.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A number text for `value` as a sysop might type it: blanks and tabs, a sign (a plus sign only
// where `style` asks for one), leading zeros, the digits, then `tail` after a non-digit.
std::string numberText(long long value, unsigned style, std::string_view tail) {
    std::string text(style % 3, style & 4 ? '\t' : ' ');
    if (value < 0) {
        text += '-';
    } else if (style & 8) {
        text += '+';
    }
    text.append((style >> 4) % 4, '0');
    text += std::to_string(value < 0 ? -value : value);
    text += 'x';
    text += tail;
    return text;
}

}  // namespace

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args = {"tavorn"};
    for (std::size_t at = 0; at <= bytes.size() && args.size() < 12;) {
        const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
        args.emplace_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::optional<std::int16_t> value = nodestatus::parseDecimal(args[i]);
        if (nodestatus::parseDecimal(" \t " + args[i]) != value) fuzz_support::broken("leading blanks changed a reading");
        if (nodestatus::parseDecimal(args[i] + "x" + args[1]) != value) {
            fuzz_support::broken("text after a non-digit changed a reading");
        }
    }
    if (size >= 5) {
        // A value from the first bytes, well beyond 16 bits on both sides.
        std::int32_t raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        const long long value = raw % 100000;
        const std::optional<std::int16_t> read = nodestatus::parseDecimal(numberText(value, data[4], args[1]));
        const bool fits = value >= -32768 && value <= 32767;
        if (fits ? read != static_cast<std::int16_t>(value) : read.has_value()) {
            fuzz_support::broken("a number text read as another value");
        }
    }
    std::string refusal;
    const std::optional<nodestatus::UpdateRequest> request =
        nodestatus::parseArguments(static_cast<int>(args.size()), argv.data(), refusal);
    if (request) {
        if (!refusal.empty() || args.size() != 6) fuzz_support::broken("accepted with a message or a wrong count");
        if (request->node < 1 || request->node > 32767 || request->dnd > 1 || request->status > 6) {
            fuzz_support::broken("value out of range accepted");
        }
        if (request->doorsys != args[1] || request->useronbbs != args[2]) fuzz_support::broken("paths changed");
    } else if (refusal.empty() || refusal.back() != '\n') {
        fuzz_support::broken("refused without a message");
    }
    return 0;
}
