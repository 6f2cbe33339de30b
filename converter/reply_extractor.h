// Extract mode: a MESSAGES.DAT of uploaded replies into MESSAGES.TXT.
#pragma once

#include "platform/host.h"

#include <array>
#include <string_view>

namespace brindlex {

// The names extract mode asks the packet folder about.
inline constexpr std::array<std::string_view, 3> extractorPatterns = {"MESSAGES.TXT", "MESSAGES.DAT", "BRINDLEX.TMP"};
inline constexpr platform::FolderNames extractorNames{extractorPatterns};

// The scratch file is read back in blocks of `readBlock` bytes.
void extractReplies(platform::Folder& dir, std::size_t readBlock = 16 * 1024);

}  // namespace brindlex
