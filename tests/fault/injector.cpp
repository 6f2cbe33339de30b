/*
 * Decides, counts and records the fate of system calls that a test build reroutes here. The
 * planning functions write into one shared State, and arrive, made first for a call, reads it to
 * give a verdict. The other seam functions then complete the record: bytes transferred,
 * milliseconds asked for, and the paths behind descriptors and streams. Those paths are gathered
 * only while a log is kept, since they serve its entries alone. State has no lock, so calls and
 * planning must not run at the same time in several threads.
 */
#include "fault/injector.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>

namespace fault_injection {

namespace {

constexpr std::size_t callCount = static_cast<std::size_t>(Call::count);
constexpr std::size_t classCount = static_cast<std::size_t>(Class::count);

#define FAULT_INJECTION_CALL_NAME(name, ...) #name,
// The enumerators and these arrays expand from the same table in the same order, so an
// enumerator's value is its index here.
constexpr std::array<const char*, callCount> callNames = {FAULT_SYSCALLS(FAULT_INJECTION_CALL_NAME)};
constexpr std::array<const char*, classCount> classNames = {FAULT_CALL_CLASSES(FAULT_INJECTION_CALL_NAME)};
#undef FAULT_INJECTION_CALL_NAME

#define FAULT_INJECTION_CALL_CLASS(name, cls, ...) Class::cls,
constexpr std::array<Class, callCount> callClasses = {FAULT_SYSCALLS(FAULT_INJECTION_CALL_CLASS)};
#undef FAULT_INJECTION_CALL_CLASS

// With skip 2 and times 1, the first two calls pass and bring skip to 0, the third fails and
// brings times to 0, and later calls pass.
struct Plan {
    int skip = 0;
    int times = 0;
    int error = 0;

    // Whether this call is to fail, with the planned error in `error`.
    bool fires(int& err) {
        if (times == 0) return false;
        if (skip > 0) {
            --skip;
            return false;
        }
        --times;
        err = error;
        return true;
    }
};

struct State {
    std::array<Plan, callCount> callPlans{};
    std::array<Plan, classCount> classPlans{};
    bool failAfterwards = false;
    int afterwardsError = 0;
    bool lasting = false;
    struct Lasting {
        Call call = Call::count;
        int dirFd = -1;
        std::string path;
        int error = 0;
    };
    // Set by the first planned failure that names a path; later ones do not replace it.
    std::optional<Lasting> lastingFailure;
    std::size_t transferLimit = 0;

    std::array<int, callCount> callsMade{};
    std::array<long, classCount> classCallsMade{};
    long long waitedMs = 0;
    std::function<void()> duringWait;
    Call actAt = Call::count;
    int actAtNth = 0;
    std::function<void()> beforeCall;
    bool met = false;

    bool logging = false;
    std::vector<LoggedCall> log;
    struct Opened {
        std::string path;
        bool folder = false;
    };
    // Descriptors opened while no log was kept are absent, and are reported by number, such as
    // "fd7".
    std::map<int, Opened> fds;
    std::map<DIR*, std::string> dirPaths;  // streams are all on folders

    std::string pathOf(int fd) const {
        if (fd == AT_FDCWD) return ".";
        const auto it = fds.find(fd);
        return it == fds.end() ? "fd" + std::to_string(fd) : it->second.path;
    }
    bool onFolder(const seam::Subject& s) const {
        if (s.dir != nullptr) return true;
        if (s.path != nullptr) return (s.flags & O_DIRECTORY) != 0;
        const auto it = fds.find(s.fd);
        return it != fds.end() && it->second.folder;
    }
    std::string pathOf(DIR* dir) const {
        const auto it = dirPaths.find(dir);
        return it == dirPaths.end() ? "dir?" : it->second;
    }
    // An absolute path ignores the folder descriptor, as the system does. Otherwise the folder's
    // recorded name goes in front: "door.sys" under a descriptor opened as "nodes" gives
    // "nodes/door.sys".
    std::string pathOf(const seam::Subject& s) const {
        if (s.waitMilliseconds >= 0) return "-";  // a wait concerns no file
        if (s.dir != nullptr) return pathOf(s.dir);
        if (s.path == nullptr) return pathOf(s.fd);
        if (s.path[0] == '/' || s.dirFd == AT_FDCWD) return s.path;
        std::string folder = pathOf(s.dirFd);
        if (!folder.ends_with('/')) folder += '/';
        return folder + s.path;
    }
};

// Built on first use, so that plans made during static initialization find it ready. An object
// whose constructor calls this can still read the log in its destructor, because the state is then
// destroyed after it.
State& state() {
    static State instance;
    return instance;
}

std::size_t indexOf(Call call) { return static_cast<std::size_t>(call); }
std::size_t indexOf(Class cls) { return static_cast<std::size_t>(cls); }

}  // namespace

const char* nameOf(Call call) { return callNames[indexOf(call)]; }
const char* nameOf(Class cls) { return classNames[indexOf(cls)]; }
Class classOf(Call call) { return callClasses[indexOf(call)]; }

// Leaves cls unchanged when the name is unknown.
bool classNamed(std::string_view name, Class& cls) {
    const auto it = std::find(classNames.begin(), classNames.end(), name);
    if (it == classNames.end()) return false;
    cls = static_cast<Class>(it - classNames.begin());
    return true;
}

void failCall(Call call, int error, int skip, int times) { state().callPlans[indexOf(call)] = {skip, times, error}; }

void failClass(Class cls, int error, int skip, int times) { state().classPlans[indexOf(cls)] = {skip, times, error}; }

void failEveryCallAfterwards(int error) {
    state().failAfterwards = true;
    state().afterwardsError = error;
}

void failLastingly() { state().lasting = true; }

// The nth call is counted from the last reset, not from now, so a number already passed never
// triggers the action. A second plan replaces a pending one.
void beforeCall(Call call, int nth, std::function<void()> act) {
    state().actAt = call;
    state().actAtNth = nth;
    state().beforeCall = std::move(act);
}

void onNextWait(std::function<void()> act) { state().duringWait = std::move(act); }

void limitTransfer(std::size_t maxBytes) { state().transferLimit = maxBytes; }

void reset() { state() = State{}; }

int calls(Call call) { return state().callsMade[indexOf(call)]; }
long calls(Class cls) { return state().classCallsMade[indexOf(cls)]; }
long long waitedMilliseconds() { return state().waitedMs; }
bool failureMet() { return state().met; }

void keepLog() { state().logging = true; }
const std::vector<LoggedCall>& loggedCalls() { return state().log; }

namespace seam {

// The number n is taken before any planned action runs, so calls made by that action get later
// numbers, though they are logged first.
Verdict arrive(Call call, const Subject& subject) {
    State& s = state();
    const Class cls = classOf(call);
    ++s.callsMade[indexOf(call)];
    const long n = ++s.classCallsMade[indexOf(cls)];
    if (s.beforeCall && call == s.actAt && s.callsMade[indexOf(call)] == s.actAtNth) {
        // Moved out and cleared before it runs, so that the action can make the same calls, or
        // plan another action, without being run again.
        const std::function<void()> act = std::move(s.beforeCall);
        s.beforeCall = nullptr;
        act();
    }
    Verdict v;
    if (cls == Class::wait) {
        // A wait never fails.
    } else if (s.met && s.failAfterwards) {
        // Tested before the plans, so the call that first meets a failure keeps its own planned
        // error and only later ones get this one.
        v.fail = true;
        v.error = s.afterwardsError;
    } else if (s.lastingFailure && s.lastingFailure->call == call && subject.path != nullptr &&
               s.lastingFailure->dirFd == subject.dirFd && s.lastingFailure->path == subject.path) {
        v.fail = true;
        v.error = s.lastingFailure->error;
    } else {
        // Both plans count this call, whichever of them fires.
        int callError = 0, classError = 0;
        const bool byCall = s.callPlans[indexOf(call)].fires(callError);
        const bool byClass = s.classPlans[indexOf(cls)].fires(classError);
        v.fail = byCall || byClass;
        // When both plans fire on one call, the error planned for the call itself wins.
        v.error = byCall ? callError : classError;
        if (v.fail) s.met = true;
        if (v.fail && s.lasting && !s.lastingFailure && subject.path != nullptr) {
            s.lastingFailure = State::Lasting{call, subject.dirFd, subject.path, v.error};
        }
    }
    if (s.logging) {
        LoggedCall entry;
        entry.call = call;
        entry.n = n;
        entry.creates = subject.path != nullptr && (subject.flags & O_CREAT) != 0;
        entry.folder = s.onFolder(subject);
        entry.failed = v.fail;
        entry.error = v.error;
        entry.path = s.pathOf(subject);
        // Taken before the entry is added, so it is that entry's index, which transferred and
        // waited use to fill in its bytes.
        v.logged = s.log.size();
        s.log.push_back(std::move(entry));
    }
    return v;
}

// A real call that failed by itself passes -1 here, which leaves the entry as having no byte
// count.
void transferred(const Verdict& verdict, long long bytes) {
    State& s = state();
    if (s.logging) s.log[verdict.logged].bytes = bytes;
}

void waited(const Verdict& verdict, const Subject& subject) {
    State& s = state();
    s.waitedMs += subject.waitMilliseconds;
    if (s.logging) s.log[verdict.logged].bytes = subject.waitMilliseconds;
    if (s.duringWait) {
        // Run last, once the wait is counted and logged, and cleared first so that it serves one
        // wait only.
        const std::function<void()> act = std::move(s.duringWait);
        s.duringWait = nullptr;
        act();
    }
}

void opened(int fd, const Subject& subject) {
    State& s = state();
    // The system reuses descriptor numbers, so a new open overwrites whatever name the number had.
    if (s.logging && fd >= 0) s.fds[fd] = {s.pathOf(subject), s.onFolder(subject)};
}

void opened(DIR* dir, const Subject& subject) {
    State& s = state();
    if (s.logging && dir != nullptr) s.dirPaths[dir] = s.pathOf(subject);
}

// Comes after arrive, which still needs the name to log the closing call.
void released(const Subject& subject) {
    State& s = state();
    if (subject.dir != nullptr) s.dirPaths.erase(subject.dir);
    else s.fds.erase(subject.fd);
}

// With a limit of 3, a request for 10 bytes becomes 3 and one for 2 stays 2, so callers meet short
// transfers.
std::size_t limited(std::size_t count) {
    const std::size_t limit = state().transferLimit;
    return limit == 0 ? count : std::min(count, limit);
}

}  // namespace seam

}  // namespace fault_injection
