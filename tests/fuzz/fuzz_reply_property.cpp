// The extractor's injection-proofing, driven by the fuzzer: see reply_property.h.
#include "fuzz_support.h"
#include "reply_property.h"

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    reply_property::ByteSource source(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string problem = reply_property::check(source, fuzz_support::scratchFolder());
    if (!problem.empty()) fuzz_support::broken(problem.c_str());
    return 0;
}
