// Build mode: MESSAGES.TXT into MESSAGES.DAT and one .NDX index per conference.
#pragma once

#include "converter/index_entry.h"
#include "platform/host.h"

#include <array>
#include <string_view>

namespace brindlex {

// The names build mode asks the packet folder about: the old indexes are deleted as a whole,
// and each index written is looked up by its name.
inline constexpr std::array<std::string_view, 3> builderPatterns = {"MESSAGES.TXT", "MESSAGES.DAT", "*.NDX"};
inline constexpr platform::FolderNames builderNames{builderPatterns, isIndexFileName};

// MESSAGES.TXT is read in blocks of `readBlock` bytes; MESSAGES.DAT is written in blocks of
// datBlock bytes.
inline constexpr std::size_t datBlock = 512 * 1024;
void buildPacket(platform::Folder& dir, std::size_t readBlock = 64 * 1024);

}  // namespace brindlex
