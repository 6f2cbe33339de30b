// One fuzz input through a converter mode: first in a clean folder, which must hold up by itself,
// then from the starting state its first byte chooses, with the system call its second byte
// chooses made to fail, judged against the clean run. After each run nothing outside the packet
// folder may have changed. An input of more than a megabyte runs only in the clean folder. Every
// broken property ends the process (fuzz_support::broken).
#pragma once

#include "packet_folder.h"

#include <cstdint>
#include <string_view>

namespace fuzz_bench {

void runInput(Mode mode, std::uint8_t stateByte, std::uint8_t faultByte, std::string_view input);

}  // namespace fuzz_bench
