// The entry that a name stands for where a folder holds several spellings of it (a POSIX folder
// may hold MESSAGES.DAT and messages.dat): the exact spelling first, else the lowest in byte
// order of its case variants, so that the choice depends neither on the host nor on the order of
// a listing. One rule for the packet folder's listing and for the components of a path.
#pragma once

#include <string_view>

namespace platform {

// Whether `variant`, a case variant of `name`, is taken over `chosen`, the variant taken so far.
constexpr bool spellingWins(std::string_view name, std::string_view variant, std::string_view chosen) noexcept {
    if (chosen == name) return false;
    return variant == name || variant < chosen;
}

}  // namespace platform
