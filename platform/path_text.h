// The host-neutral part of DOS path handling: what a path text may hold and how it splits.
#pragma once

#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

constexpr bool isDosSeparator(char c) noexcept { return c == '\\' || c == '/'; }

// Checks a whole DOS path text before anything is looked up: a leading drive letter and colon
// gives deviceUnavailable (the host has no drives); a control character (0x00-0x1F), * ? " < > |
// or any other colon gives badFileName. Success otherwise.
std::error_code checkDosPathText(std::string_view text);

// True when the text begins at the root (a leading separator).
constexpr bool startsAtRoot(std::string_view text) noexcept {
    return !text.empty() && isDosSeparator(text.front());
}

// The non-empty components between separators, in order.
std::vector<std::string_view> dosPathComponents(std::string_view text);

// Where the last component begins: just after the last separator, or 0 when there is none.
std::size_t lastComponentStart(std::string_view text) noexcept;

}  // namespace platform
