// Files on a POSIX host: descriptors, and what they are as fstat tells it (the mode bits, not the
// kernel's permission check, so that the layer's refusals hold for root too).
#include "platform/host.h"

#include "platform/host_calls.h"
#include "platform/posix/dir_reader.h"
#include "platform/posix/folder_handle.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

namespace platform {

using posix::hostError;
using posix::lastError;

namespace {

int fdOf(const File& f) { return static_cast<int>(f.nativeHandle()); }
int fdOf(const Folder& d) { return FolderAccess::handle(d).fd; }

bool fitsOffset(std::uint64_t value) {
    return value <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

EntryKind kindOf(const struct ::stat& st) {
    if (S_ISREG(st.st_mode)) return EntryKind::regular;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    return EntryKind::special;
}

// Hands a descriptor to `out` once fstat has told what it is; `keep` decides from that.
template <typename Keep>
std::error_code adoptChecked(int fd, File& out, Keep keep) {
    struct ::stat st {};
    if (sys::fstat(fd, &st) != 0) {
        const int err = errno;
        sys::close(fd);
        return hostError(err);
    }
    if (auto ec = keep(st)) {
        sys::close(fd);
        return ec;
    }
    File file;
    FileHandles::of(file) = fd;
    out = std::move(file);
    return {};
}

}  // namespace

// ---- files named by a host path ---------------------------------------------------------------

namespace host {

std::error_code openPath(const std::string& hostPath, OpenMode mode, File& out, PathFile& opened) {
    const int flags = mode == OpenMode::readWriteCreate ? O_RDWR | O_CREAT : O_RDONLY;
    const int fd = sys::open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return lastError();
    return adoptChecked(fd, out, [&](const struct ::stat& st) -> std::error_code {
        opened.folder = S_ISDIR(st.st_mode);
        opened.readOnly = posix::isReadOnly(st);
        return {};
    });
}

}  // namespace host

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

namespace host {

std::error_code closeHandle(std::intptr_t handle) noexcept {
    if (sys::close(static_cast<int>(handle)) != 0) return lastError();
    return {};
}

std::error_code truncateFile(File& f) {
    if (sys::ftruncate(fdOf(f), 0) != 0) return lastError();
    return {};
}

// ---- entries of an open folder ----------------------------------------------------------------

std::error_code listFolder(const Folder& dir, EntrySink& sink) {
    posix::DirReader reader;
    if (auto ec = reader.open(fdOf(dir))) return ec;
    for (;;) {
        const char* name = nullptr;
        if (auto ec = reader.next(name)) return ec;
        if (name == nullptr) break;
        const std::string_view entry(name);
        if (entry == "." || entry == ".." || !sink.wanted(entry)) continue;
        struct ::stat st {};
        if (sys::fstatat(fdOf(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            return lastError();
        }
        if (auto ec = sink.add({std::string(entry), kindOf(st), posix::isReadOnly(st), entry.front() == '.'})) return ec;
    }
    return reader.close();
}

std::error_code openEntry(const Folder& dir, const std::string& name, bool write, Creation creation, File& out,
                          OpenedFile& opened) {
    int flags = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (creation == Creation::exclusive) flags |= O_CREAT | O_EXCL;
    const int fd = sys::openat(fdOf(dir), name.c_str(), flags, 0666);
    if (fd < 0) return lastError();
    if (creation == Creation::exclusive) {
        // O_CREAT|O_EXCL fails on any entry already there, a link included: what it opened is
        // the new regular file it made, with this one name.
        File file;
        FileHandles::of(file) = fd;
        out = std::move(file);
        opened.regular = true;
        opened.readOnly = false;
        opened.links = 1;
        return {};
    }
    return adoptChecked(fd, out, [&](const struct ::stat& st) -> std::error_code {
        opened.regular = S_ISREG(st.st_mode);
        opened.readOnly = posix::isReadOnly(st);
        opened.links = static_cast<std::uint64_t>(st.st_nlink);
        return {};
    });
}

std::error_code statEntry(const Folder& dir, const std::string& name, FolderEntry& out) {
    struct ::stat st {};
    if (sys::fstatat(fdOf(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    out = {name, kindOf(st), posix::isReadOnly(st), !name.empty() && name.front() == '.'};
    return {};
}

bool deletesMayStand() noexcept { return false; }

std::error_code removeEntry(const Folder& dir, const FolderEntry& entry, bool) {
    if (sys::unlinkat(fdOf(dir), entry.name.c_str(), 0) != 0) return lastError();
    return {};
}

}  // namespace host

}  // namespace platform
