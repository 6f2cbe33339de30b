// ASCII-only letters and case folding, as DOS compares names: a-z and A-Z are the same letter,
// every other byte (including those above 0x7F) is only itself.
#pragma once

#include <string_view>

namespace platform {

constexpr bool isAsciiLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char asciiUpper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char asciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool sameLetterIgnoringCase(char a, char b) noexcept {
    return asciiUpper(a) == asciiUpper(b);
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameLetterIgnoringCase(a[i], b[i])) return false;
    }
    return true;
}

}  // namespace platform
