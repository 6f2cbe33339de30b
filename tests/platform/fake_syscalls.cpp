// Definitions of platform::sys that pass through to the system, or fail as planned.
#include "fake_syscalls.h"

#include "platform/posix/syscalls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fake_sys {

namespace {

// What one kind of call is to do next: let skip calls pass, then fail the following times calls
// with error. All zero means pass through.
struct Plan {
    int skip = 0;
    int times = 0;
    int error = 0;
    // Counts passed and failed calls alike.
    int count = 0;
};

// Indexed by the enum, whose last value, count, gives the size. There is one plan for each kind of
// call, in plain globals without a lock.
std::array<Plan, static_cast<std::size_t>(Call::count)> plans;
// 0 means no limit.
std::size_t transferLimit = 0;

Plan& planOf(Call call) { return plans[static_cast<std::size_t>(call)]; }

// Counts the call; true when it is to fail, with the planned error in `error`.
bool failing(Call call, int& error) {
    Plan& p = planOf(call);
    ++p.count;
    if (p.times == 0) return false;
    // With skip 1 and times 2, the first call passes, the second and third fail, and the fourth
    // passes again because times has run out.
    if (p.skip > 0) {
        --p.skip;
        return false;
    }
    --p.times;
    error = p.error;
    return true;
}

// Asks the system for less, so a short transfer is a real one: at limit 3 a write of 20 bytes
// moves 3 and returns 3.
std::size_t limited(std::size_t count) { return transferLimit == 0 ? count : std::min(count, transferLimit); }

}  // namespace

// Replaces the earlier plan for this call but keeps its count, so counts add up over several plans
// until reset.
void failCall(Call call, int error, int skip, int times) {
    Plan& p = planOf(call);
    p.skip = skip;
    p.times = times;
    p.error = error;
}

void limitTransfer(std::size_t maxBytes) { transferLimit = maxBytes; }

int calls(Call call) { return planOf(call).count; }

void reset() {
    plans = {};
    transferLimit = 0;
}

}  // namespace fake_sys

namespace platform::sys {

using fake_sys::Call;
using fake_sys::failing;

// A macro because it has to return from the function that uses it; the do-while makes it a single
// statement.
#define FAIL_AS_PLANNED(call, failValue) \
    do {                                  \
        int err = 0;                      \
        if (failing(call, err)) {         \
            errno = err;                  \
            return failValue;             \
        }                                 \
    } while (false)

int open(const char* path, int flags, mode_t mode) {
    FAIL_AS_PLANNED(Call::open, -1);
    // The leading :: reaches the system's function; without it the name would find this one and
    // call itself for ever.
    return ::open(path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, mode_t mode) {
    FAIL_AS_PLANNED(Call::openat, -1);
    return ::openat(dirFd, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
    int err = 0;
    if (failing(Call::read, err)) {
        // A planned error of 0 is no failure but a read of nothing, which is how end of file
        // looks.
        if (err == 0) return 0;
        errno = err;
        return -1;
    }
    return ::read(fd, buffer, fake_sys::limited(count));
}

ssize_t write(int fd, const void* buffer, size_t count) {
    int err = 0;
    if (failing(Call::write, err)) {
        // Likewise a write that reports no error and takes no bytes.
        if (err == 0) return 0;
        errno = err;
        return -1;
    }
    return ::write(fd, buffer, fake_sys::limited(count));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    int err = 0;
    if (failing(Call::pwrite, err)) {
        if (err == 0) return 0;
        errno = err;
        return -1;
    }
    return ::pwrite(fd, buffer, fake_sys::limited(count), offset);
}

off_t lseek(int fd, off_t offset, int whence) {
    FAIL_AS_PLANNED(Call::lseek, -1);
    return ::lseek(fd, offset, whence);
}

int fstat(int fd, struct ::stat* st) {
    FAIL_AS_PLANNED(Call::fstat, -1);
    return ::fstat(fd, st);
}

int stat(const char* path, struct ::stat* st) {
    FAIL_AS_PLANNED(Call::stat, -1);
    return ::stat(path, st);
}

int lstat(const char* path, struct ::stat* st) {
    FAIL_AS_PLANNED(Call::lstat, -1);
    return ::lstat(path, st);
}

int fstatat(int dirFd, const char* path, struct ::stat* st, int flags) {
    FAIL_AS_PLANNED(Call::fstatat, -1);
    return ::fstatat(dirFd, path, st, flags);
}

int ftruncate(int fd, off_t length) {
    FAIL_AS_PLANNED(Call::ftruncate, -1);
    return ::ftruncate(fd, length);
}

// A planned failure of close or closedir still releases the descriptor, as Linux does.
int close(int fd) {
    int err = 0;
    if (failing(Call::close, err)) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return ::close(fd);
}

int unlink(const char* path) {
    FAIL_AS_PLANNED(Call::unlink, -1);
    return ::unlink(path);
}

int unlinkat(int dirFd, const char* path, int flags) {
    FAIL_AS_PLANNED(Call::unlinkat, -1);
    return ::unlinkat(dirFd, path, flags);
}

DIR* opendir(const char* path) {
    FAIL_AS_PLANNED(Call::opendir, nullptr);
    return ::opendir(path);
}

DIR* fdopendir(int fd) {
    // The descriptor stays open and with the caller, as after a real failure.
    FAIL_AS_PLANNED(Call::fdopendir, nullptr);
    return ::fdopendir(fd);
}

struct dirent* readdir(DIR* dir) {
    // Null also marks the end of a folder; only errno tells the two apart.
    FAIL_AS_PLANNED(Call::readdir, nullptr);
    return ::readdir(dir);
}

int closedir(DIR* dir) {
    int err = 0;
    if (failing(Call::closedir, err)) {
        ::closedir(dir);
        // Set after the real closedir, which may change errno itself.
        errno = err;
        return -1;
    }
    return ::closedir(dir);
}

}  // namespace platform::sys
