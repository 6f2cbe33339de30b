/*
 * Keeps one status for the whole process, 0 until set; 0x0135 is kept as 0x35.
 */
#include "converter/exit_code.h"

namespace brindlex {

namespace {
int status = 0;
}

void setExitCode(std::uint16_t value) { status = value & 0xFF; }

int exitCode() { return status; }

}  // namespace brindlex
