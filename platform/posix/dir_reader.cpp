/*
 * Wraps one directory stream. It is acquired by open, and next draws names from it until nullptr.
 * Calling close reports a failure that the destructor would drop, and opening again closes the
 * earlier stream first.
 */
#include "platform/posix/dir_reader.h"

#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

#include <cerrno>
#include <fcntl.h>

namespace platform::posix {

DirReader::~DirReader() {
    if (dir_ != nullptr) sys::closedir(dir_);
}

std::error_code DirReader::open(int folderFd) {
    if (dir_ != nullptr) {
        if (auto ec = close()) return ec;
    }
    // A descriptor of its own, so that the listing's position and its closing leave the
    // folder's descriptor alone.
    const int fd = sys::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return folderError(errno);
    DIR* dir = sys::fdopendir(fd);
    if (dir == nullptr) {
        // Saved before close can change errno; a failed fdopendir leaves fd to be closed here.
        const int err = errno;
        sys::close(fd);
        return hostError(err);
    }
    dir_ = dir;
    return {};
}

std::error_code DirReader::next(const char*& name) {
    name = nullptr;
    if (dir_ == nullptr) return hostError(EBADF);
    // readdir returns nullptr at the end and on failure alike; errno stays 0 only at the end.
    errno = 0;
    const struct dirent* entry = sys::readdir(dir_);
    if (entry == nullptr) return errno == 0 ? std::error_code() : lastError();
    name = entry->d_name;
    return {};
}

std::error_code DirReader::close() {
    if (dir_ == nullptr) return {};
    DIR* dir = dir_;
    // Cleared first, so the destructor never closes the stream twice, even after a failure.
    dir_ = nullptr;
    if (sys::closedir(dir) != 0) return lastError();
    return {};
}

}  // namespace platform::posix
