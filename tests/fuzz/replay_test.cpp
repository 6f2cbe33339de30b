// Every committed seed and every crash case the fuzzers have found, through its target: each
// must run to its end with every property holding (a broken property fails the case and names
// the input; a crash or a sanitizer report ends the test process). The targets that prepare
// their files also run one seed from every starting state and with every fault their leading
// bytes can ask for.
#include "converter/failure.h"
#include "converter/message_header.h"
#include "fault/injector.h"
#include "fuzz_support.h"
#include "message_script.h"
#include "packet_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
int fuzz_entry_builder(const std::uint8_t*, std::size_t);
int fuzz_entry_extractor(const std::uint8_t*, std::size_t);
int fuzz_entry_node_update(const std::uint8_t*, std::size_t);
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

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void runClean(const Target& t, const std::string& data) {
    try {
        (void)t.entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    } catch (const fuzz_support::BrokenProperty& b) {
        ADD_FAILURE() << "property broken: " << b.what;
    }
}

// A broken property fails the case instead of ending the process.
template <typename Param>
class Reporting : public ::testing::TestWithParam<Param> {
protected:
    Reporting() { fuzz_support::throwWhenBroken = true; }
    ~Reporting() override { fuzz_support::throwWhenBroken = false; }
};

using Replay = Reporting<Target>;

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
            runClean(t, readFile(input));
            ++files;
        }
    }
    EXPECT_GT(files, 0) << "no seeds for " << t.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay,
                         ::testing::Values(Target{"builder", fuzz_entry_builder}, Target{"extractor", fuzz_entry_extractor},
                                           Target{"node_update", fuzz_entry_node_update},
                                           Target{"tail", fuzz_entry_tail},
                                           Target{"tavorn_arguments", fuzz_entry_tavorn_arguments},
                                           Target{"door_sys", fuzz_entry_door_sys},
                                           Target{"reply_property", fuzz_entry_reply_property}),
                         [](const ::testing::TestParamInfo<Target>& param) { return std::string(param.param.name); });

// The builder's seeds written as scripts do reach the limits they stand for, so that every
// fuzzing run starts with them in its corpus.
struct LimitSeed {
    const char* seed;
    int status;
    bool large;  // MESSAGES.DAT holds more than 32767 records when the run stops
};

void PrintTo(const LimitSeed& l, std::ostream* os) { *os << l.seed; }

class LimitSeeds : public ::testing::TestWithParam<LimitSeed> {};

TEST_P(LimitSeeds, ReachTheirStatus) {
    const LimitSeed& l = GetParam();
    const std::string data = readFile(fs::path(FUZZ_DATA_DIR) / "corpus" / "builder" / l.seed);
    ASSERT_GT(data.size(), 2u);
    fuzz_bench::Bench bench(fuzz_bench::Mode::build);
    bench.setUp(fuzz_bench::states(fuzz_bench::Mode::build).front(), message_script::expand(std::string_view(data).substr(2)));
    EXPECT_EQ(bench.run(), l.status);
    const std::size_t records = bench.packet().at("MESSAGES.DAT").bytes.size() / brindlex::recordSize;
    EXPECT_EQ(records > 32767, l.large) << records << " records";
}

INSTANTIATE_TEST_SUITE_P(Builder, LimitSeeds,
                         ::testing::Values(LimitSeed{"blocks.txt", brindlex::statusOverflow, true},
                                           LimitSeed{"records.txt", brindlex::statusBadRecordNumber, true},
                                           LimitSeed{"long-line.txt", brindlex::statusIllegalFunctionCall, false},
                                           LimitSeed{"line-count.txt", brindlex::statusOverflow, false}),
                         [](const ::testing::TestParamInfo<LimitSeed>& param) {
                             std::string name = param.param.seed;
                             name.erase(name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

struct Prepared {
    Target target;
    const char* seed;  // in corpus/<target>/
    int states;        // the values of the state byte that stand for different states
};

void PrintTo(const Prepared& p, std::ostream* os) { *os << p.target.name; }

using EveryChoice = Reporting<Prepared>;

// Each value of the state byte with no fault, each value of the fault byte in the clean state,
// and every state with each call failing the first time it is made.
TEST_P(EveryChoice, SeedRunsFromEveryStateAndFault) {
    const Prepared& p = GetParam();
    std::string data = readFile(fs::path(FUZZ_DATA_DIR) / "corpus" / p.target.name / p.seed);
    ASSERT_GT(data.size(), 2u);
    const auto run = [&](int state, int fault) {
        data[0] = static_cast<char>(state);
        data[1] = static_cast<char>(fault);
        SCOPED_TRACE("state byte " + std::to_string(state) + ", fault byte " + std::to_string(fault));
        runClean(p.target, data);
    };
    for (int b = 0; b < 256; ++b) run(b, 0);
    for (int b = 1; b < 256; ++b) run(0, b);
    for (int state = 0; state < p.states; ++state) {
        // Every call that can fail: the waits, last of the seam, never do.
        for (int call = 0; call < static_cast<int>(fault_injection::Call::nanosleep); ++call) run(state, 1 + call);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, EveryChoice,
                         ::testing::Values(Prepared{{"builder", fuzz_entry_builder}, "example.txt",
                                                    static_cast<int>(fuzz_bench::states(fuzz_bench::Mode::build).size())},
                                           Prepared{{"extractor", fuzz_entry_extractor}, "example.dat",
                                                    static_cast<int>(fuzz_bench::states(fuzz_bench::Mode::extract).size())},
                                           Prepared{{"node_update", fuzz_entry_node_update}, "node979.bin", 8}),
                         [](const ::testing::TestParamInfo<Prepared>& param) { return std::string(param.param.target.name); });

}  // namespace
