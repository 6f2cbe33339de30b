#include "platform/path_text.h"

#include "platform/host.h"

namespace platform {

namespace {

constexpr bool isAsciiLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool isBadNameChar(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return true;
    switch (c) {
        case '*': case '?': case '"': case '<': case '>': case '|': case ':': return true;
        default: return false;
    }
}

}  // namespace

std::error_code checkDosPathText(std::string_view text) {
    if (text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':') return HostErrc::deviceUnavailable;
    for (char c : text) {
        if (isBadNameChar(c)) return HostErrc::badFileName;
    }
    return {};
}

std::vector<std::string_view> dosPathComponents(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isDosSeparator(text[i])) {
            if (i > start) parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::size_t lastComponentStart(std::string_view text) noexcept {
    for (std::size_t i = text.size(); i > 0; --i) {
        if (isDosSeparator(text[i - 1])) return i;
    }
    return 0;
}

}  // namespace platform
