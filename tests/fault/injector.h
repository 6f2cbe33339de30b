// The stand-in system calls that test builds link in place of the host layer's own definitions of
// platform::sys: each call passes through to the system unless a failure has been planned for it,
// and is counted, and logged when a log is kept.
//
// One core for every user: the in-process tests plan failures through the functions below; the
// faulty programs plan them from their environment (injector_environment.cpp), which also writes
// the log out when the program ends. The calls are those of syscall_table.h.
#pragma once

#include "fault/syscall_table.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <time.h>

namespace fault_injection {

#define FAULT_INJECTION_ENUMERATOR(name, ...) name,
enum class Call { FAULT_SYSCALLS(FAULT_INJECTION_ENUMERATOR) count };
enum class Class { FAULT_CALL_CLASSES(FAULT_INJECTION_ENUMERATOR) count };
#undef FAULT_INJECTION_ENUMERATOR

const char* nameOf(Call call);
const char* nameOf(Class cls);
Class classOf(Call call);
// False when no class has that name.
bool classNamed(std::string_view name, Class& cls);

// ---- planning -------------------------------------------------------------------------------

// Lets `skip` calls of `call` through, then makes the next `times` ones fail with `error`.
// Error 0 makes read, write and pwrite return 0 instead (nothing transferred, no error).
void failCall(Call call, int error, int skip = 0, int times = 1);
// The same, with the calls of a whole class counted together.
void failClass(Class cls, int error, int skip = 0, int times = 1);
// Once a planned failure has been met, every later call fails with `error` too.
void failEveryCallAfterwards(int error);
// A planned failure, once met, is met again by every later call of the same function on the same
// file (the same path from the same folder descriptor), as a file lastingly in use fails each time
// it is tried again; other calls pass.
void failLastingly();

// Runs `act` in place of the next wait (once), as another process would change the folder
// while the program waits.
void onNextWait(std::function<void()> act);

// Runs `act` just before the `nth` call of `call` since the last reset (once), as another process
// would change the folder at that moment.
void beforeCall(Call call, int nth, std::function<void()> act);

// read, write and pwrite transfer at most `maxBytes` per call (0: no limit).
void limitTransfer(std::size_t maxBytes);

// Forgets every plan, count and logged call.
void reset();

// ---- what happened --------------------------------------------------------------------------

// How often `call`, or a call of `cls`, has been made since the last reset.
int calls(Call call);
long calls(Class cls);
// The milliseconds that the waits since the last reset asked for, in all.
long long waitedMilliseconds();
// Whether a planned failure has been met.
bool failureMet();

struct LoggedCall {
    Call call = Call::count;
    long n = 0;              // its number within its class, from 1
    bool creates = false;    // an open that may create the file
    bool folder = false;     // an open of a folder, or a call on a folder's descriptor or stream
    bool failed = false;     // made to fail
    int error = 0;           // the error it was made to fail with
    long long bytes = -1;    // what a transfer that passed transferred; for a wait, its milliseconds
    std::string path;        // the file or folder it concerns, as the program named it
};

// Keeps a log of every call from now on.
void keepLog();
const std::vector<LoggedCall>& loggedCalls();

// ---- for the stand-in definitions (injected_syscalls.cpp) -----------------------------------

namespace seam {

// What a call concerns: a path (relative to a folder descriptor), a descriptor, a stream, or the
// length of a wait.
struct Subject {
    Subject(int folder, const char* name, int openFlags = 0) : dirFd(folder), path(name), flags(openFlags) {}
    explicit Subject(int descriptor) : fd(descriptor) {}
    explicit Subject(DIR* stream) : dir(stream) {}
    explicit Subject(const struct ::timespec* wait)
        : waitMilliseconds(wait == nullptr ? 0 : wait->tv_sec * 1000LL + wait->tv_nsec / 1000000) {}

    int dirFd = -1;
    const char* path = nullptr;
    int flags = 0;
    int fd = -1;
    DIR* dir = nullptr;
    long long waitMilliseconds = -1;
};

struct Verdict {
    bool fail = false;
    int error = 0;
    std::size_t logged = 0;  // its place in the log, when one is kept
};

// Counts and logs the call; whether it is to fail, and with which error.
Verdict arrive(Call call, const Subject& subject);
// A transfer that passed, with its result.
void transferred(const Verdict& verdict, long long bytes);
// A wait, counted instead of waited.
void waited(const Verdict& verdict, const Subject& subject);
// The descriptor or stream a call opened for `subject`, or the one it released.
void opened(int fd, const Subject& subject);
void opened(DIR* dir, const Subject& subject);
void released(const Subject& subject);
// A transfer's byte count under the planned limit.
std::size_t limited(std::size_t count);

}  // namespace seam

}  // namespace fault_injection
