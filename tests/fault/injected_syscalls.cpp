// Definitions of platform::sys that pass through to the system, or fail as planned (injector.h):
// one per line of syscall_table.h, each made by the one template for its kind.
#include "fault/injector.h"

#include "platform/posix/syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

namespace fault_injection::seam {

namespace {

template <typename R>
R failedResult() {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        return static_cast<R>(-1);
    }
}

// The caller's errno reaches the real call untouched (readdir reports its end by leaving errno
// as the caller set it), and the bookkeeping after it leaves the call's own errno in place.
class KeptErrno {
public:
    KeptErrno() : saved_(errno) {}
    void restore() const { errno = saved_; }

private:
    int saved_;
};

enum class Kind { plain, opens, transfers, releases, waits };

// A call of `kind`: counted and logged, then failed as planned or passed on to `real`.
template <Kind kind, typename R, typename Real>
R pass(Call call, const Subject& about, Real real) {
    const KeptErrno caller;
    const Verdict v = arrive(call, about);
    if constexpr (kind == Kind::waits) {
        // The retries' waits are counted, never waited: a test meets them by the thousand.
        (void)real;
        waited(v, about);
        caller.restore();
        return 0;
    }
    if constexpr (kind == Kind::releases) released(about);
    if (v.fail && kind != Kind::releases) {
        if constexpr (kind == Kind::transfers) {
            if (v.error == 0) return 0;
        }
        errno = v.error;
        return failedResult<R>();
    }
    caller.restore();
    const R result = real();
    const KeptErrno own;
    if constexpr (kind == Kind::opens) opened(result, about);
    if constexpr (kind == Kind::transfers) transferred(v, static_cast<long long>(result));
    own.restore();
    if (v.fail) {
        errno = v.error;
        return failedResult<R>();
    }
    return result;
}

}  // namespace

}  // namespace fault_injection::seam

namespace platform::sys {

#define FAULT_INJECTION_DEFINE(name, cls, kind, result, parameters, arguments, subject)       \
    result name parameters {                                                                   \
        using namespace fault_injection::seam;                                                 \
        const Subject about subject;                                                           \
        return pass<Kind::kind, result>(fault_injection::Call::name, about, [&] { return ::name arguments; }); \
    }

FAULT_SYSCALLS(FAULT_INJECTION_DEFINE)

#undef FAULT_INJECTION_DEFINE

}  // namespace platform::sys
