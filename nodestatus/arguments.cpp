/*
 * Turns the command line into a checked UpdateRequest, or into one refusal text for the caller to
 * print. parseArguments walks argv once from the left, and the number of arguments accepted so far
 * decides which field the next one fills and which range it must meet. Numeric arguments go
 * through parseDecimal, which refuses only what does not fit 16 bits; the narrower limits are
 * applied afterwards. The first bad argument ends the walk, so a missing argument is reported only
 * when those given were all accepted.
 */
#include "nodestatus/arguments.h"

#include <cstdint>

namespace nodestatus {

namespace {

constexpr std::string_view shortUsage = "Usage: tavorn doorsys useronbbs node dnd status\n";
constexpr std::string_view hideUsage = "Usage: tavorn doorsys useronbbs node dnd status hide\n";

}  // namespace

std::optional<std::int16_t> parseDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // The magnitude stops growing once it is past every 16-bit value, so any number of digits
    // is read without overflow.
    constexpr std::int32_t past = 32769;
    std::int32_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // The last step that still multiplies starts from at most 32768, so the magnitude never
        // exceeds 327689, well inside 32 bits.
        if (magnitude < past) magnitude = magnitude * 10 + (text[at] - '0');
    }
    // The sign is applied before the range check, so -32768 passes while 32768 is refused.
    const std::int32_t value = negative ? -magnitude : magnitude;
    if (value < -32768 || value > 32767) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

std::optional<UpdateRequest> parseArguments(int argc, const char* const* argv, std::string& refusal) {
    UpdateRequest request;
    request.invocationName = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
    const std::string& name = request.invocationName;

    int filled = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        switch (filled) {
            case 0:
                request.doorsys = arg;
                break;
            case 1:
                request.useronbbs = arg;
                break;
            case 2: {
                const std::optional<std::int16_t> node = parseDecimal(arg);
                // Text without digits parses as 0, so a plain word is refused here just like 0 or
                // a negative number.
                if (!node || *node < 1) {
                    refusal = name + ": Node must be 1 or greater\n";
                    return std::nullopt;
                }
                request.node = static_cast<std::uint16_t>(*node);
                break;
            }
            case 3: {
                const std::optional<std::int16_t> dnd = parseDecimal(arg);
                if (!dnd || (*dnd != 0 && *dnd != 1)) {
                    refusal = name + ": Illegal value for DND, must be 0 or 1\n";
                    refusal += hideUsage;
                    return std::nullopt;
                }
                request.dnd = static_cast<std::uint8_t>(*dnd);
                break;
            }
            case 4: {
                const std::optional<std::int16_t> status = parseDecimal(arg);
                if (!status || *status < 0 || *status > 6) {
                    refusal = name + ": status must be in range 0-6\n";
                    refusal += hideUsage;
                    return std::nullopt;
                }
                request.status = static_cast<std::uint8_t>(*status);
                break;
            }
            // A sixth argument gets here only after the first five have passed their checks.
            default:
                refusal = name + ": unrecognized parameter " + std::string(arg) + "\n";
                return std::nullopt;
        }
        ++filled;
    }
    if (filled < 5) {
        refusal = std::string(shortUsage);
        return std::nullopt;
    }
    return request;
}

}  // namespace nodestatus
