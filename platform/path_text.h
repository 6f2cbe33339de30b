// The host-neutral part of DOS path handling: what a path text may hold and how it splits.
#pragma once

#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

constexpr bool isDosSeparator(char c) noexcept { return c == '\\' || c == '/'; }

// A checked DOS path text: the drive that leads it ("C:", or empty) and the rest.
struct DosPathText {
    std::string_view drive;
    std::string_view rest;
};

// Checks a whole DOS path text before anything is looked up. A leading letter and colon names a
// drive: on a host without drive letters that is deviceUnavailable, on one with them it is split
// off (whether the drive exists is the host's to find when the path is used). In the rest a
// control character (0x00-0x1F), * ? " < > | or a colon is badFileName.
std::error_code checkDosPathText(std::string_view text, DosPathText& out);

// Checks a single name of a folder: empty, or holding a separator or a character that the rest of
// a path text may not hold (a colon included, so a name never names a drive), is badFileName.
std::error_code checkDosName(std::string_view name);

// True when the text begins at the root (a leading separator).
constexpr bool startsAtRoot(std::string_view text) noexcept {
    return !text.empty() && isDosSeparator(text.front());
}

// The non-empty components between separators, in order.
std::vector<std::string_view> dosPathComponents(std::string_view text);

// Where the last component begins: just after the last separator, or 0 when there is none.
std::size_t lastComponentStart(std::string_view text) noexcept;

}  // namespace platform
