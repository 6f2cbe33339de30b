// The command tail: the mode letter and the packet folder.
#pragma once

#include <string>
#include <string_view>

namespace brindlex {

enum class Mode { build, extract };

struct CommandLine {
    Mode mode = Mode::extract;
    // The text prefix that every file name of the run is appended to; always ends in a backslash.
    std::string packetDirectory;
};

// Leading blanks skipped, cut at the first CR or NUL, a-z upper-cased, trailing blanks removed.
std::string normaliseTail(std::string_view tail);

// The mode letter is the first character of the normalised tail (D builds, anything else
// extracts); the folder text follows it, leading blanks removed, cut before its first blank.
CommandLine parseTail(std::string_view tail);

}  // namespace brindlex
