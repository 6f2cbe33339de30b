// Extract mode: a MESSAGES.DAT of uploaded replies into MESSAGES.TXT.
#pragma once

#include "platform/host.h"

#include <array>
#include <string_view>

namespace brindlex {

// The names extract mode asks the packet folder about.
inline constexpr std::array<std::string_view, 3> extractorPatterns = {"MESSAGES.TXT", "MESSAGES.DAT", "BRINDLEX.TMP"};
inline constexpr platform::FolderNames extractorNames{extractorPatterns};

void extractReplies(platform::Folder& dir);

}  // namespace brindlex
