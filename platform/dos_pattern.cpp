#include "platform/dos_pattern.h"

#include "platform/ascii.h"

namespace platform {

namespace {

struct NameParts {
    std::string_view base;
    std::string_view extension;
};

NameParts splitAtLastDot(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

// Glob matching with backtracking to the last `*`; once the name is used up, what is left of
// the pattern may only be wildcards, since a trailing `?` also matches nothing.
bool matchesPart(std::string_view pattern, std::string_view name) {
    constexpr std::size_t none = std::string_view::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = none;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || sameLetterIgnoringCase(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starAt != none) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
    return p == pattern.size();
}

}  // namespace

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
    const NameParts p = splitAtLastDot(pattern);
    const NameParts n = splitAtLastDot(name);
    return matchesPart(p.base, n.base) && matchesPart(p.extension, n.extension);
}

}  // namespace platform
