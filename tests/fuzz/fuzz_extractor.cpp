// The extractor in a packet folder of any starting state, with one system call made to fail or
// none (folder_run.h). The input: the state byte, the fault byte, then MESSAGES.DAT.
#include "folder_run.h"
#include "fuzz_support.h"

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    const fuzz_support::Choices in = fuzz_support::choicesOf(data, size);
    fuzz_bench::runInput(fuzz_bench::Mode::extract, in.state, in.fault, in.body);
    return 0;
}
