// How host failures become the layer's error codes.
#pragma once

#include "platform/host.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace platform::posix {

inline std::error_code hostError(int err) { return {err, std::generic_category()}; }

// The failure of the call just made.
inline std::error_code lastError() { return hostError(errno); }

// A failure to reach a folder: a part of the path that is missing or is no folder is DOS's
// "path not found"; anything else is the host's own error.
inline std::error_code folderError(int err) {
    if (err == ENOENT || err == ENOTDIR) return HostErrc::pathNotFound;
    return hostError(err);
}

// The DOS read-only attribute: the owner-write permission bit is clear. Read from the mode
// bits, so it holds for every user, root included.
inline bool isReadOnly(const struct ::stat& st) { return (st.st_mode & S_IWUSR) == 0; }

}  // namespace platform::posix
