// Extract mode: a MESSAGES.DAT of uploaded replies into MESSAGES.TXT.
#pragma once

#include "platform/host.h"

namespace brindlex {

#include <array>
#include <string_view>

// The names extract mode looks for in the packet folder.
inline constexpr std::array<std::string_view, 3> extractorNames = {"MESSAGES.TXT", "MESSAGES.DAT", "BRINDLEX.TMP"};

// The scratch file is read back in blocks of `readBlock` bytes.
void extractReplies(platform::Folder& dir, std::size_t readBlock = 16 * 1024);

}  // namespace brindlex
