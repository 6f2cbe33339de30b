// qwklist's opens on POSIX: a descriptor per name, opened with O_NONBLOCK (a FIFO or a device does
// not make the open wait) and O_NOCTTY (a terminal is not taken on), a folder's entries opened
// through the folder's own descriptor with O_NOFOLLOW (a link is not followed), and each judged by
// fstat of that descriptor.
#include "tools/listed_file.h"

#include <cerrno>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qwk_listing {

namespace {

constexpr int openFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

Found foundOf(const struct ::stat& st) {
    if (S_ISREG(st.st_mode)) return Found::file;
    if (S_ISDIR(st.st_mode)) return Found::folder;
    return Found::other;
}

// What a failed open met, for its message: a look at the name that opens nothing.
Found lookAt(int dirFd, const char* path, int flags) {
    struct ::stat st {};
    if (::fstatat(dirFd, path, &st, flags) != 0) return Found::nothing;
    return foundOf(st);
}

}  // namespace

struct ListedHost {
    // Judges the descriptor `fd` (owned from here on): an ordinary file is kept in `file`, a
    // folder in `folder` when one is asked for; anything else is closed unread.
    static Found adopt(int fd, ListedFile& file, ListedFolder* folder) {
        HostHandle held(fd);
        struct ::stat st {};
        if (::fstat(fd, &st) != 0) return Found::nothing;
        const Found found = foundOf(st);
        if (found == Found::file) {
            // O_NONBLOCK stays: an ordinary file reads as without it, and where a mandatory lock
            // stands on it, the read fails rather than waits.
            file.handle_ = std::move(held);
            file.size_ = static_cast<std::uint64_t>(st.st_size);
            return found;
        }
        if (found == Found::folder && folder != nullptr) folder->handle_ = std::move(held);
        return found;
    }

    static int fd(const ListedFile& f) { return static_cast<int>(f.handle_.get()); }
    static int fd(const ListedFolder& f) { return static_cast<int>(f.handle_.get()); }
};

void HostHandle::close() noexcept {
    if (handle_ != none) ::close(static_cast<int>(handle_));
}

std::ptrdiff_t ListedFile::read(char* into, std::size_t count) noexcept {
    for (;;) {
        const ssize_t got = ::read(ListedHost::fd(*this), into, count);
        if (got >= 0) return static_cast<std::ptrdiff_t>(got);
        if (errno != EINTR) return -1;
    }
}

bool ListedFolder::names(std::vector<std::filesystem::path>& out) const {
    // A descriptor of its own for the reading (closedir closes it), of the same open folder.
    const int own = ::openat(ListedHost::fd(*this), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (dir == nullptr) {
        ::close(own);
        return false;
    }
    out.clear();
    bool ok = true;
    for (;;) {
        errno = 0;
        const struct ::dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        out.emplace_back(name);
    }
    ::closedir(dir);
    return ok;
}

Found ListedFolder::openEntry(const std::filesystem::path& name, ListedFile& out) const {
    out = ListedFile();
    const int dirFd = ListedHost::fd(*this);
    const int fd = ::openat(dirFd, name.c_str(), openFlags | O_NOFOLLOW);
    if (fd < 0) return lookAt(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW);
    return ListedHost::adopt(fd, out, nullptr);
}

Found openNamed(const std::filesystem::path& p, ListedFile& file, ListedFolder& folder) {
    file = ListedFile();
    folder = ListedFolder();
    const int fd = ::open(p.c_str(), openFlags);
    if (fd < 0) return lookAt(AT_FDCWD, p.c_str(), 0);
    return ListedHost::adopt(fd, file, &folder);
}

}  // namespace qwk_listing
