// Every operating-system call of the POSIX host layer, one thin function each, with the
// signature and the -1/errno (or nullptr/errno) convention of the call it stands for.
//
// The layer never calls the system directly, only these. Their ordinary definitions
// (syscalls.cpp, library `platform_syscalls`) pass straight through; a build that links
// `platform_core` instead supplies its own, for instance to make a chosen call fail.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace platform::sys {

int open(const char* path, int flags, mode_t mode = 0);
int openat(int dirFd, const char* path, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buffer, size_t count);
ssize_t write(int fd, const void* buffer, size_t count);
ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset);
off_t lseek(int fd, off_t offset, int whence);
int fstat(int fd, struct ::stat* st);
int fstatat(int dirFd, const char* path, struct ::stat* st, int flags);
int ftruncate(int fd, off_t length);
int close(int fd);
int unlinkat(int dirFd, const char* path, int flags);
DIR* fdopendir(int fd);
struct dirent* readdir(DIR* dir);
int closedir(DIR* dir);
int nanosleep(const struct ::timespec* request, struct ::timespec* remain);

}  // namespace platform::sys
