// Files on a POSIX host: descriptors, with DOS's refusals (read-only files, folders) checked by
// the layer itself so that they hold for root too.
#include "platform/host.h"

#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace platform {

using posix::accessDenied;
using posix::hostError;
using posix::lastError;

// ---- File -------------------------------------------------------------------------------------

File::File(File&& other) noexcept : handle_(other.release()) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) adopt(other.release());
    return *this;
}

File::~File() { adopt(invalid); }

void File::adopt(std::intptr_t handle) noexcept {
    if (handle_ != invalid && handle_ != handle) sys::close(static_cast<int>(handle_));
    handle_ = handle;
}

std::intptr_t File::release() noexcept { return std::exchange(handle_, invalid); }

namespace {

int fdOf(const File& f) { return static_cast<int>(f.nativeHandle()); }

bool fitsOffset(std::uint64_t value) {
    return value <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

// ---- opening and closing ------------------------------------------------------------------------

std::error_code openFile(const std::string& hostPath, OpenMode mode, File& out) {
    int flags = O_RDONLY;
    bool writing = false;
    switch (mode) {
        case OpenMode::read:
        case OpenMode::readDenyWrite: flags = O_RDONLY; break;
        case OpenMode::createTruncate: flags = O_RDWR | O_CREAT | O_TRUNC; writing = true; break;
        case OpenMode::readWriteCreate: flags = O_RDWR | O_CREAT; writing = true; break;
    }

    if (writing) {
        // Refuse before opening: opening would already empty a read-only file.
        struct ::stat st {};
        if (sys::stat(hostPath.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode) || posix::isReadOnly(st)) return accessDenied();
        } else if (errno != ENOENT) {
            return lastError();
        }
    }

    const int fd = sys::open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EISDIR ? accessDenied() : lastError();

    struct ::stat st {};
    if (sys::fstat(fd, &st) != 0) {
        const int err = errno;
        sys::close(fd);
        return hostError(err);
    }
    if (S_ISDIR(st.st_mode)) {
        sys::close(fd);
        return accessDenied();
    }
    out.adopt(fd);
    return {};
}

std::error_code closeFile(File& f) {
    if (!f.isOpen()) return hostError(EBADF);
    // The descriptor is gone whatever close() says; it must never be closed a second time.
    if (sys::close(static_cast<int>(f.release())) != 0) return lastError();
    return {};
}

// ---- reading and writing --------------------------------------------------------------------------

std::error_code readFile(File& f, std::span<char> buffer, std::size_t& got) {
    got = 0;
    while (got < buffer.size()) {
        const ssize_t n = sys::read(fdOf(f), buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

// Writes every byte, at `offset` when one is given, else at the current position; a write that
// makes no progress is a full disk.
std::error_code writeAll(File& f, std::string_view bytes, const std::uint64_t* offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = offset != nullptr ? sys::pwrite(fdOf(f), bytes.data() + done, bytes.size() - done,
                                                          static_cast<off_t>(*offset + done))
                                            : sys::write(fdOf(f), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) return hostError(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::error_code writeFile(File& f, std::string_view bytes) { return writeAll(f, bytes, nullptr); }

std::error_code writeFileAt(File& f, std::uint64_t offset, std::string_view bytes) {
    // Offsets up to the host's largest; beyond it the file cannot grow (EFBIG, as write says).
    if (!fitsOffset(offset) || !fitsOffset(offset + bytes.size())) return hostError(EFBIG);
    return writeAll(f, bytes, &offset);
}

std::error_code seekFile(File& f, std::uint64_t offset) {
    if (!fitsOffset(offset)) return hostError(EINVAL);
    if (sys::lseek(fdOf(f), static_cast<off_t>(offset), SEEK_SET) < 0) return lastError();
    return {};
}

std::error_code fileSize(File& f, std::uint64_t& size) {
    struct ::stat st {};
    if (sys::fstat(fdOf(f), &st) != 0) return lastError();
    size = static_cast<std::uint64_t>(st.st_size);
    return {};
}

// ---- deleting -------------------------------------------------------------------------------------

std::error_code removeFile(const std::string& hostPath) {
    struct ::stat st {};
    if (sys::stat(hostPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || posix::isReadOnly(st)) return accessDenied();
    } else if (errno != ENOENT) {
        return lastError();
    }
    if (sys::unlink(hostPath.c_str()) != 0) return errno == EISDIR ? accessDenied() : lastError();
    return {};
}

}  // namespace platform
