// The existence probe that both modes use before they open or delete a file.
#pragma once

#include "platform/host.h"

#include <string_view>

namespace brindlex {

// True when an ordinary file of the packet folder matches the name or wildcard pattern:
// read-only files match; hidden files and folders do not. A failed search ends the run with
// its status.
bool fileExists(const platform::Directory& dir, std::string_view pattern);

}  // namespace brindlex
