// The command line of tavorn: five positional arguments, checked one by one from the left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nodestatus {

// The validated arguments handed to the node record update.
struct UpdateRequest {
    std::string doorsys;         // path of the DOOR.SYS file, unchanged
    std::string useronbbs;       // path of the USERON.BBS file, unchanged
    std::uint16_t node = 1;      // 1 to 32767; slot node - 1 of USERON.BBS
    std::uint8_t dnd = 0;        // 0 or 1
    std::uint8_t status = 0;     // 0 to 6, stored without interpretation
    std::string invocationName;  // argv[0] as given; leads every message
};

// Reads a numeric argument: leading blanks and tabs, one optional sign, then the decimal digits
// up to the first character that is not one; no digits give 0. Empty when the digits spell a
// value outside -32768..32767, which is refused rather than wrapped.
std::optional<std::int16_t> parseDecimal(std::string_view text);

// Checks the argument list. On success returns the request; otherwise returns nothing and
// `refusal` holds the text for the standard error stream (the run then ends with status 1).
std::optional<UpdateRequest> parseArguments(int argc, const char* const* argv, std::string& refusal);

}  // namespace nodestatus
