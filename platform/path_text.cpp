/*
 * Judges and splits DOS path text by its characters alone, without touching the disk.
 * checkDosPathText and checkDosName share one test for refused characters, but only the former
 * lets a leading drive through. The views handed back point into the caller's text, so that text
 * must outlive them.
 */
#include "platform/path_text.h"

#include "platform/ascii.h"
#include "platform/host.h"
#include "platform/host_calls.h"

#include <algorithm>

namespace platform {

namespace {

constexpr bool isBadNameChar(char c) noexcept {
    // A plain char may be signed, and bytes from 0x80 up would then count as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return true;
    switch (c) {
        case '*': case '?': case '"': case '<': case '>': case '|': case ':': return true;
        default: return false;
    }
}

bool holdsBadNameChar(std::string_view text) noexcept { return std::any_of(text.begin(), text.end(), isBadNameChar); }

}  // namespace

std::error_code checkDosPathText(std::string_view text, DosPathText& out) {
    out = {};
    if (text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':') {
        if (!host::hasDriveLetters()) return HostErrc::deviceUnavailable;
        out.drive = text.substr(0, 2);
        text.remove_prefix(2);
    }
    // The drive's colon is already cut off, so C:A passes here and C:A:B fails.
    if (holdsBadNameChar(text)) return HostErrc::badFileName;
    out.rest = text;
    return {};
}

std::error_code checkDosName(std::string_view name) {
    if (name.empty() || std::any_of(name.begin(), name.end(), isDosSeparator) || holdsBadNameChar(name)) {
        return HostErrc::badFileName;
    }
    return {};
}

std::vector<std::string_view> dosPathComponents(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // One step past the end closes the last component: A//B gives A and B.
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
