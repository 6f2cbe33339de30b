// The status with which the process ends.
#pragma once

#include <cstdint>

namespace brindlex {

// Fixes the exit status: the low byte of `value`.
void setExitCode(std::uint16_t value);
int exitCode();

}  // namespace brindlex
