// The wait before a file in use is tried again.
#include "platform/host_calls.h"

#include "platform/windows/errors.h"

namespace platform::host {

void pause(unsigned milliseconds) noexcept { ::Sleep(milliseconds); }

}  // namespace platform::host
