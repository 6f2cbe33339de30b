// The host layer's system calls for the fault-injection builds (Brindlex_faulty, tavorn_faulty):
// each call passes through to the system, is counted by its class and logged with the file it
// concerns, and the Nth call of one chosen class can be made to fail with a chosen errno.
//
// Configured by the environment, read once at the first call:
//   BRX_FAULT_OP          class of the call to fail: open read write seek stat close unlink dir
//   BRX_FAULT_N           which call of that class fails, counted from 1
//   BRX_FAULT_ERRNO       the error it fails with (ENOSPC, EIO, EACCES, EMFILE, ... or a number)
//   BRX_FAULT_THEN_ERRNO  when set, every call after the failing one fails too, with this error
//                         (the failures met while the program cleans up after the first)
//   BRX_FAULT_COUNTS      file that receives, when the process ends, the count of calls per
//                         class, whether the fault was met, and one line per call
//
// A failing close or closedir still releases the descriptor, as the system does whatever close
// reports; every other failing call does nothing.
#include "platform/posix/syscalls.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

enum Op { opOpen, opRead, opWrite, opSeek, opStat, opClose, opUnlink, opDir, opCount };

constexpr std::array<const char*, opCount> opNames = {"open", "read", "write", "seek", "stat", "close", "unlink", "dir"};

int errnoFromText(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    static const std::map<std::string_view, int> names = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EACCES", EACCES}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
        {"EPERM", EPERM},   {"EROFS", EROFS}, {"EFBIG", EFBIG},   {"ENOMEM", ENOMEM}, {"EDQUOT", EDQUOT},
        {"ENOENT", ENOENT}, {"EINVAL", EINVAL}, {"EBUSY", EBUSY},
    };
    if (auto it = names.find(text); it != names.end()) return it->second;
    return std::atoi(text);
}

struct Injector {
    int faultOp = -1;
    long faultN = 0;
    int faultErrno = 0;
    int thenErrno = 0;
    std::string countsFile;

    std::array<long, opCount> counts{};
    bool fired = false;
    std::vector<std::string> log;
    std::map<int, std::string> fdPaths;
    std::map<DIR*, std::string> dirPaths;

    Injector() {
        if (const char* op = std::getenv("BRX_FAULT_OP")) {
            for (int i = 0; i < opCount; ++i) {
                if (std::strcmp(op, opNames[static_cast<std::size_t>(i)]) == 0) faultOp = i;
            }
        }
        if (const char* n = std::getenv("BRX_FAULT_N")) faultN = std::atol(n);
        faultErrno = errnoFromText(std::getenv("BRX_FAULT_ERRNO"));
        thenErrno = errnoFromText(std::getenv("BRX_FAULT_THEN_ERRNO"));
        if (const char* file = std::getenv("BRX_FAULT_COUNTS")) countsFile = file;
    }

    // The report is written when the process ends normally, as both programs do.
    ~Injector() {
        if (countsFile.empty()) return;
        std::FILE* f = std::fopen(countsFile.c_str(), "w");
        if (f == nullptr) return;
        for (int i = 0; i < opCount; ++i) {
            std::fprintf(f, "count %s %ld\n", opNames[static_cast<std::size_t>(i)], counts[static_cast<std::size_t>(i)]);
        }
        std::fprintf(f, "fired %d\n", fired ? 1 : 0);
        for (const std::string& line : log) std::fprintf(f, "call %s\n", line.c_str());
        std::fclose(f);
    }

    // Counts the call and logs it; the errno it is to fail with, or 0 to let it through.
    int arrive(Op op, const char* function, const std::string& path, int flags = 0) {
        const long n = ++counts[static_cast<std::size_t>(op)];
        if (!countsFile.empty()) {
            std::string line = std::string(opNames[static_cast<std::size_t>(op)]) + ' ' + std::to_string(n) + ' ' +
                               function + ' ' + ((flags & O_CREAT) != 0 ? "create" : "-") + ' ' + path;
            log.push_back(std::move(line));
        }
        if (fired) return thenErrno;
        if (op == faultOp && n == faultN && faultErrno != 0) {
            fired = true;
            return faultErrno;
        }
        return 0;
    }

    std::string pathOf(int fd) const {
        if (fd == AT_FDCWD) return ".";
        auto it = fdPaths.find(fd);
        return it == fdPaths.end() ? "fd" + std::to_string(fd) : it->second;
    }
    std::string pathOf(DIR* dir) const {
        auto it = dirPaths.find(dir);
        return it == dirPaths.end() ? "dir?" : it->second;
    }
    std::string joined(int dirFd, const char* path) const {
        if (path != nullptr && path[0] == '/') return path;
        if (dirFd == AT_FDCWD) return path == nullptr ? "" : path;
        return pathOf(dirFd) + "/" + (path == nullptr ? "" : path);
    }
};

Injector& injector() {
    static Injector instance;
    return instance;
}

template <typename T>
T failWith(int err, T value) {
    errno = err;
    return value;
}

}  // namespace

namespace platform::sys {

int open(const char* path, int flags, mode_t mode) {
    Injector& in = injector();
    if (int err = in.arrive(opOpen, "open", path, flags)) return failWith(err, -1);
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) in.fdPaths[fd] = path;
    return fd;
}

int openat(int dirFd, const char* path, int flags, mode_t mode) {
    Injector& in = injector();
    const std::string full = in.joined(dirFd, path);
    if (int err = in.arrive(opOpen, "openat", full, flags)) return failWith(err, -1);
    const int fd = ::openat(dirFd, path, flags, mode);
    if (fd >= 0) in.fdPaths[fd] = full;
    return fd;
}

ssize_t read(int fd, void* buffer, size_t count) {
    Injector& in = injector();
    if (int err = in.arrive(opRead, "read", in.pathOf(fd))) return failWith<ssize_t>(err, -1);
    return ::read(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    Injector& in = injector();
    if (int err = in.arrive(opWrite, "write", in.pathOf(fd))) return failWith<ssize_t>(err, -1);
    return ::write(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    Injector& in = injector();
    if (int err = in.arrive(opWrite, "pwrite", in.pathOf(fd))) return failWith<ssize_t>(err, -1);
    return ::pwrite(fd, buffer, count, offset);
}

off_t lseek(int fd, off_t offset, int whence) {
    Injector& in = injector();
    if (int err = in.arrive(opSeek, "lseek", in.pathOf(fd))) return failWith<off_t>(err, -1);
    return ::lseek(fd, offset, whence);
}

int fstat(int fd, struct ::stat* st) {
    Injector& in = injector();
    if (int err = in.arrive(opStat, "fstat", in.pathOf(fd))) return failWith(err, -1);
    return ::fstat(fd, st);
}

int stat(const char* path, struct ::stat* st) {
    if (int err = injector().arrive(opStat, "stat", path)) return failWith(err, -1);
    return ::stat(path, st);
}

int lstat(const char* path, struct ::stat* st) {
    if (int err = injector().arrive(opStat, "lstat", path)) return failWith(err, -1);
    return ::lstat(path, st);
}

int fstatat(int dirFd, const char* path, struct ::stat* st, int flags) {
    Injector& in = injector();
    if (int err = in.arrive(opStat, "fstatat", in.joined(dirFd, path))) return failWith(err, -1);
    return ::fstatat(dirFd, path, st, flags);
}

int ftruncate(int fd, off_t length) {
    Injector& in = injector();
    if (int err = in.arrive(opWrite, "ftruncate", in.pathOf(fd))) return failWith(err, -1);
    return ::ftruncate(fd, length);
}

int close(int fd) {
    Injector& in = injector();
    const int err = in.arrive(opClose, "close", in.pathOf(fd));
    in.fdPaths.erase(fd);
    const int rc = ::close(fd);
    return err != 0 ? failWith(err, -1) : rc;
}

int unlink(const char* path) {
    if (int err = injector().arrive(opUnlink, "unlink", path)) return failWith(err, -1);
    return ::unlink(path);
}

int unlinkat(int dirFd, const char* path, int flags) {
    Injector& in = injector();
    if (int err = in.arrive(opUnlink, "unlinkat", in.joined(dirFd, path))) return failWith(err, -1);
    return ::unlinkat(dirFd, path, flags);
}

DIR* opendir(const char* path) {
    Injector& in = injector();
    if (int err = in.arrive(opDir, "opendir", path)) return failWith<DIR*>(err, nullptr);
    DIR* dir = ::opendir(path);
    if (dir != nullptr) in.dirPaths[dir] = path;
    return dir;
}

DIR* fdopendir(int fd) {
    Injector& in = injector();
    const std::string path = in.pathOf(fd);
    if (int err = in.arrive(opDir, "fdopendir", path)) return failWith<DIR*>(err, nullptr);
    DIR* dir = ::fdopendir(fd);
    if (dir != nullptr) in.dirPaths[dir] = path;
    return dir;
}

struct dirent* readdir(DIR* dir) {
    Injector& in = injector();
    if (int err = in.arrive(opDir, "readdir", in.pathOf(dir))) return failWith<struct dirent*>(err, nullptr);
    return ::readdir(dir);
}

int closedir(DIR* dir) {
    Injector& in = injector();
    const int err = in.arrive(opDir, "closedir", in.pathOf(dir));
    in.dirPaths.erase(dir);
    const int rc = ::closedir(dir);
    return err != 0 ? failWith(err, -1) : rc;
}

}  // namespace platform::sys
