// tavorn's argument list: the bytes cut at NULs into arguments after the invocation name. The
// scan either refuses with a message or gives a request within the ranges; every numeric reading
// agrees with a plain reading of the digits.
#include "fuzz_support.h"
#include "nodestatus/arguments.h"

#include <optional>
#include <vector>

namespace {

// The digits' value, saturated far outside 16 bits, with no wrap.
std::optional<std::int16_t> plainDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 1000000) value = 1000000;
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return std::nullopt;
    return static_cast<std::int16_t>(value);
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
        if (nodestatus::parseDecimal(args[i]) != plainDecimal(args[i])) fuzz_support::broken("parseDecimal");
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
