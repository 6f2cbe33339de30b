/*
 * Each wrapper returns its system call's result untouched, so errno still holds that call's
 * failure when the caller reads it. The leading :: is needed: without it a name would find the
 * wrapper itself and recurse. Nothing is retried, so an interrupted call comes back as EINTR for
 * the caller to handle.
 */
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace platform::sys {

// The mode matters only when flags create a file; the umask then clears bits from it.
int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openat(int dirFd, const char* path, int flags, mode_t mode) { return ::openat(dirFd, path, flags, mode); }
ssize_t read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t write(int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); }
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int fstat(int fd, struct ::stat* st) { return ::fstat(fd, st); }
int fstatat(int dirFd, const char* path, struct ::stat* st, int flags) { return ::fstatat(dirFd, path, st, flags); }
int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int close(int fd) { return ::close(fd); }
int unlinkat(int dirFd, const char* path, int flags) { return ::unlinkat(dirFd, path, flags); }
DIR* fdopendir(int fd) { return ::fdopendir(fd); }
// The entry lasts only until the next readdir or closedir on this stream.
struct dirent* readdir(DIR* dir) { return ::readdir(dir); }
int closedir(DIR* dir) { return ::closedir(dir); }
int nanosleep(const struct ::timespec* request, struct ::timespec* remain) { return ::nanosleep(request, remain); }

}  // namespace platform::sys
