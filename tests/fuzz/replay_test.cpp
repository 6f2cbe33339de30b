// Every committed seed and every crash case the fuzzers have found, through its target: each
// must run to its end with every property holding (a broken property fails the case and names
// the input; a crash or a sanitizer report ends the test process).
#include "fuzz_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
int fuzz_entry_builder(const std::uint8_t*, std::size_t);
int fuzz_entry_extractor(const std::uint8_t*, std::size_t);
int fuzz_entry_tail(const std::uint8_t*, std::size_t);
int fuzz_entry_tavorn_arguments(const std::uint8_t*, std::size_t);
int fuzz_entry_door_sys(const std::uint8_t*, std::size_t);
int fuzz_entry_reply_property(const std::uint8_t*, std::size_t);
}

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class Replay : public ::testing::TestWithParam<Target> {
protected:
    Replay() { fuzz_support::throwWhenBroken = true; }
    ~Replay() override { fuzz_support::throwWhenBroken = false; }
};

TEST_P(Replay, SeedsAndCrashCasesRunClean) {
    const Target& t = GetParam();
    int files = 0;
    for (const char* kind : {"corpus", "crashes"}) {
        const fs::path folder = fs::path(FUZZ_DATA_DIR) / kind / t.name;
        if (!fs::is_directory(folder)) continue;
        std::vector<fs::path> inputs;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
        std::sort(inputs.begin(), inputs.end());
        for (const fs::path& input : inputs) {
            SCOPED_TRACE(input.string());
            std::ifstream in(input, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            const std::string data = bytes.str();
            try {
                (void)t.entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
            } catch (const fuzz_support::BrokenProperty& b) {
                ADD_FAILURE() << "property broken: " << b.what;
            }
            ++files;
        }
    }
    EXPECT_GT(files, 0) << "no seeds for " << t.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay,
                         ::testing::Values(Target{"builder", fuzz_entry_builder}, Target{"extractor", fuzz_entry_extractor},
                                           Target{"tail", fuzz_entry_tail},
                                           Target{"tavorn_arguments", fuzz_entry_tavorn_arguments},
                                           Target{"door_sys", fuzz_entry_door_sys},
                                           Target{"reply_property", fuzz_entry_reply_property}),
                         [](const ::testing::TestParamInfo<Target>& param) { return std::string(param.param.name); });

}  // namespace
