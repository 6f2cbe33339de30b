// The wait before a file in use is tried again.
#include "platform/host_calls.h"

#include "platform/posix/syscalls.h"

#include <cerrno>
#include <time.h>

namespace platform::host {

void pause(unsigned milliseconds) noexcept {
    struct ::timespec left {};
    left.tv_sec = static_cast<time_t>(milliseconds / 1000);
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal cuts the wait short; the rest of it is waited.
    while (sys::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace platform::host
