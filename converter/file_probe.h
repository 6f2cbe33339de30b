// The existence probe that both modes use before they open or delete a file.
#pragma once

#include "platform/host.h"

#include <string_view>

namespace brindlex {

// True when an ordinary file of the packet folder matches the name or wildcard pattern:
// read-only files match; hidden files, links, folders and special files do not. The answer comes
// from the folder's listing, so the open or delete that follows uses the very entry found.
bool fileExists(const platform::Folder& dir, std::string_view pattern);

}  // namespace brindlex
