// Reading the names in a folder, with every failure reported.
#pragma once

#include "platform/host.h"

#include <dirent.h>
#include <string>
#include <system_error>

namespace platform::posix {

// The host path through which a folder is opened: the current folder when `host` is empty.
inline std::string folderPath(const Directory& dir) { return dir.host.empty() ? std::string(".") : dir.host; }

class DirReader {
public:
    DirReader() = default;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;
    ~DirReader();

    // Opens the folder; a missing folder or one that is not a folder is pathNotFound.
    std::error_code open(const std::string& hostFolder);

    // The next name (. and .. included), or nullptr at the end; a failing read is an error,
    // never the end.
    std::error_code next(const char*& name);

    // A descriptor of the open folder, for calls relative to it.
    int fd() const noexcept { return fd_; }

    std::error_code close();

private:
    DIR* dir_ = nullptr;
    int fd_ = -1;
};

}  // namespace platform::posix
