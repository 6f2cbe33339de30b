// Every call of the host layer's system-call seam (platform/posix/syscalls.h), one line each, and
// the classes the fault matrix counts them in. Adding or removing a call of the seam is one line
// of FAULT_SYSCALLS; the stand-in definitions (injected_syscalls.cpp), the call names of the
// in-process tests and the report's names all follow from it.
//
//   X(name, class, kind, result, parameters, arguments, subject)
//
// name        platform::sys::name, passing through to ::name
// class       one of FAULT_CALL_CLASSES
// kind        what the stand-in does besides failing the call as planned:
//               opens      the result is a new descriptor or stream, named after the subject
//               transfers  read or write; an error of 0 makes it transfer nothing (return 0)
//               releases   the descriptor or stream is gone even when the call fails, as on Linux
//               waits      never fails and never waits: the wait asked for is only counted
//               plain      nothing
// result      the call's result type; a failing call gives -1, or nullptr for a pointer
// parameters  the parameter list
// arguments   the arguments passed on to ::name (a transfer's count goes through limited())
// subject     the arguments of the Subject that names what the call concerns, for the report
//
// nanosleep stays the last call: the fuzzers choose the call to fail among those before it.
#pragma once

#define FAULT_CALL_CLASSES(X) X(open) X(read) X(write) X(seek) X(stat) X(close) X(unlink) X(dir) X(wait)

// clang-format off
#define FAULT_SYSCALLS(X) \
    X(open,      open,   opens,     int,             (const char* path, int flags, mode_t mode),              (path, flags, mode),                      (AT_FDCWD, path, flags)) \
    X(openat,    open,   opens,     int,             (int dirFd, const char* path, int flags, mode_t mode),   (dirFd, path, flags, mode),               (dirFd, path, flags)) \
    X(read,      read,   transfers, ssize_t,         (int fd, void* buffer, size_t count),                    (fd, buffer, limited(count)),             (fd)) \
    X(write,     write,  transfers, ssize_t,         (int fd, const void* buffer, size_t count),              (fd, buffer, limited(count)),             (fd)) \
    X(pwrite,    write,  transfers, ssize_t,         (int fd, const void* buffer, size_t count, off_t offset),(fd, buffer, limited(count), offset),     (fd)) \
    X(lseek,     seek,   plain,     off_t,           (int fd, off_t offset, int whence),                      (fd, offset, whence),                     (fd)) \
    X(fstat,     stat,   plain,     int,             (int fd, struct ::stat* st),                             (fd, st),                                 (fd)) \
    X(fstatat,   stat,   plain,     int,             (int dirFd, const char* path, struct ::stat* st, int flags), (dirFd, path, st, flags),             (dirFd, path)) \
    X(ftruncate, write,  plain,     int,             (int fd, off_t length),                                  (fd, length),                             (fd)) \
    X(close,     close,  releases,  int,             (int fd),                                                (fd),                                     (fd)) \
    X(unlinkat,  unlink, plain,     int,             (int dirFd, const char* path, int flags),                (dirFd, path, flags),                     (dirFd, path)) \
    X(fdopendir, dir,    opens,     DIR*,            (int fd),                                                (fd),                                     (fd)) \
    X(readdir,   dir,    plain,     struct dirent*,  (DIR* dir),                                              (dir),                                    (dir)) \
    X(closedir,  dir,    releases,  int,             (DIR* dir),                                              (dir),                                    (dir)) \
    X(nanosleep, wait,   waits,     int,             (const struct ::timespec* request, struct ::timespec* remain), (request, remain),                  (request))
// clang-format on
