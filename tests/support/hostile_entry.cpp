/*
 * Creates one file system entry of a chosen kind for tests and returns failures as error codes,
 * through std::filesystem where it has a call for the kind and through POSIX calls elsewhere.
 */
#include "support/hostile_entry.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Call it right after the failing call, before another one overwrites errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code makeSocket(const std::filesystem::path& at) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps room for the closing NUL that strcpy writes.
    if (at.native().size() >= sizeof address.sun_path) return std::make_error_code(std::errc::filename_too_long);
    std::strcpy(address.sun_path, at.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return lastError();
    // bind creates the entry, which stays after the descriptor is closed.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Taken before close, which may change errno.
    const std::error_code ec = bound == 0 ? std::error_code() : lastError();
    ::close(fd);
    return ec;
}

}  // namespace

std::error_code makeEntry(const std::filesystem::path& at, Hostile kind, const std::filesystem::path& target) {
    std::error_code ec;
    switch (kind) {
        case Hostile::symlink: std::filesystem::create_symlink(target, at, ec); return ec;
        case Hostile::hardLink: std::filesystem::create_hard_link(target, at, ec); return ec;
        case Hostile::fifo: return ::mkfifo(at.c_str(), 0644) == 0 ? std::error_code() : lastError();
        case Hostile::socket: return makeSocket(at);
        case Hostile::deviceNode:
            return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 ? std::error_code() : lastError();
        case Hostile::folder: std::filesystem::create_directory(at, ec); return ec;
    }
    // Reached only by a value outside the enumeration.
    return std::make_error_code(std::errc::invalid_argument);
}

}  // namespace testing_support
