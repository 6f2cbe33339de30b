// The builder in a packet folder of any starting state, with one system call made to fail or
// none (folder_run.h). The input: the state byte, the fault byte, then MESSAGES.TXT as a script
// (message_script.h), which the fuzzer mutates as messages, so that the limits of 32767 blocks
// per message, 32767 records per packet and 32767 characters per line are within its reach.
#include "folder_run.h"
#include "fuzz_support.h"
#include "message_script.h"

#include <algorithm>

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    const fuzz_support::Choices in = fuzz_support::choicesOf(data, size);
    fuzz_bench::runInput(fuzz_bench::Mode::build, in.state, in.fault, message_script::expand(in.body));
    return 0;
}

#ifdef FUZZ_LIBFUZZER
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Now and then the whole input byte by byte, or one of the two leading bytes (the state, the
// fault) on its own; mostly the script, as messages.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed) {
    std::minstd_rand random(seed);
    if (size < 2 || maxSize < 2 || random() % 8 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    if (random() % 4 == 0) {
        data[random() % 2] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
        return size;
    }
    const std::string_view script(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string mutated = message_script::mutate(script, random, LLVMFuzzerMutate);
    if (mutated.size() + 2 > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::copy(mutated.begin(), mutated.end(), data + 2);
    return mutated.size() + 2;
}
#endif
