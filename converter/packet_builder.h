// Build mode: MESSAGES.TXT into MESSAGES.DAT and one .NDX index per conference.
#pragma once

#include "platform/host.h"

namespace brindlex {

#include <array>
#include <string_view>

// The names build mode looks for in the packet folder.
inline constexpr std::array<std::string_view, 3> builderNames = {"MESSAGES.TXT", "MESSAGES.DAT", "*.NDX"};

// MESSAGES.TXT is read in blocks of `readBlock` bytes.
void buildPacket(platform::Folder& dir, std::size_t readBlock = 64 * 1024);

}  // namespace brindlex
