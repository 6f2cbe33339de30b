// Control of the stand-in system calls that platform_fault_tests links in place of the host
// layer's own: each call passes through to the system unless a failure has been planned for it.
#pragma once

#include <cstddef>

namespace fake_sys {

enum class Call {
    open, openat, read, write, pwrite, lseek, fstat, stat, lstat, fstatat, ftruncate, close, unlink, unlinkat,
    opendir, fdopendir, readdir, closedir,
    count
};

// Lets `skip` calls of `call` through, then makes the next `times` ones fail with `error`.
// Error 0 makes read, write and pwrite return 0 instead (nothing transferred, no error).
void failCall(Call call, int error, int skip = 0, int times = 1);

// read, write and pwrite transfer at most `maxBytes` per call (0: no limit).
void limitTransfer(std::size_t maxBytes);

// How often `call` has been made since the last reset.
int calls(Call call);

void reset();

}  // namespace fake_sys
