/*
 * Runs Brindlex as a separate program on the packet folder and, where the folder can be copied
 * faithfully, repeats the run inside the test process to compare results. The separate run sets
 * the standard: its exit status and the files it leaves are what each repeat must match. Both
 * modes share one path, which takes a snapshot, runs the program, takes a second snapshot, then
 * restores the first before each repeat. Mismatches are reported as test failures while the caller
 * still gets the separate program's status.
 */
#include "converter_run.h"

#include "converter/converter_run.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace converter_tests {

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // Passing both end iterators stops the search at the shorter string, so when one is a prefix
    // of the other, the difference is reported at the shorter one's size.
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(diff.first - actual.begin());
    // The excerpt starts up to 16 bytes early for context: a difference at byte 300 shows bytes
    // 284 to 331 and is reported as record 3, offset 44. Records count from 1, offsets from 0.
    const std::size_t from = at < 16 ? 0 : at - 16;
    auto around = [&](const std::string& s) {
        return from < s.size() ? testing_support::escaped(std::string_view(s).substr(from, 48)) : std::string("<end>");
    };
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " (actual) and " << expected.size()
                                         << " (expected); first difference at byte " << at << " (record "
                                         << at / 128 + 1 << ", offset " << at % 128 << ")\n  actual from byte "
                                         << from << ": " << around(actual) << "\n  expected from byte " << from
                                         << ": " << around(expected);
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

ConverterRun::ConverterRun() : pkt(scratch / "PKT") { fs::create_directory(pkt); }

testing_support::RunResult ConverterRun::run(const std::vector<std::string>& args, const fs::path& cwd) {
    return testing_support::runProgram(testing_support::programFromEnv("BRINDLEX_EXE"), args,
                                       cwd.empty() ? scratch.path() : cwd);
}

namespace {

using Files = std::map<std::string, std::string>;

constexpr std::size_t largeInput = 256 * 1024;

// Every file of the folder with its bytes; nothing when it holds anything but ordinary writable
// files, or is not writable itself.
std::optional<Files> ordinaryFiles(const fs::path& folder) {
    // An empty folder gives an empty map, which is not the same as no result, so it still gets the
    // repeated runs.
    const auto writable = [](const fs::path& p) {
        return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    if (!writable(folder)) return std::nullopt;
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.is_symlink() || !writable(entry.path())) return std::nullopt;
        files[entry.path().filename().string()] = testing_support::readBytes(entry.path());
    }
    return files;
}

void restore(const fs::path& folder, const Files& files) {
    // Clearing comes first because writing the saved files back would not remove those a run had
    // added.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) testing_support::writeBytes(folder / name, bytes);
}

// The run as the program's main() makes it, in this process, reading in blocks of `readBlock`.
int runInProcess(const fs::path& folder, bool build, std::size_t readBlock) {
    return brindlex::runConverter(std::string(build ? "D " : "X ") + folder.string(), readBlock);
}

}  // namespace

int ConverterRun::runMode(bool build) {
    // The snapshot must precede the run, which may change the folder.
    const std::optional<Files> before = std::getenv("TEST_LAUNCHER") == nullptr ? ordinaryFiles(pkt) : std::nullopt;
    const int status = run({build ? "D" : "X", "PKT"}).status;
    if (!before) return status;
    const std::optional<Files> after = ordinaryFiles(pkt);
    if (!after) return status;
    // A large input (the packets at the record limits) in reads of 7 bytes only: it takes a
    // read call per block.
    const std::string& input = before->contains(build ? "MESSAGES.TXT" : "MESSAGES.DAT")
                                   ? before->at(build ? "MESSAGES.TXT" : "MESSAGES.DAT")
                                   : std::string();
    // An absent input counts as empty and gets all four sizes, so failing runs are compared too.
    // Exactly 262144 bytes still does; one byte more leaves only blocks of 7.
    const std::vector<std::size_t> readBlocks =
        input.size() > largeInput ? std::vector<std::size_t>{7} : std::vector<std::size_t>{1, 2, 3, 7};
    for (const std::size_t readBlock : readBlocks) {
        SCOPED_TRACE("run in process, reading in blocks of " + std::to_string(readBlock) + " bytes");
        restore(pkt, *before);
        EXPECT_EQ(runInProcess(pkt, build, readBlock), status);
        const std::optional<Files> got = ordinaryFiles(pkt);
        if (!got) {
            ADD_FAILURE() << "the folder holds more than ordinary files";
            continue;
        }
        std::set<std::string> names, wanted;
        for (const auto& [name, bytes] : *got) names.insert(name);
        for (const auto& [name, bytes] : *after) wanted.insert(name);
        EXPECT_EQ(names, wanted);
        for (const auto& [name, bytes] : *after) {
            // A missing file has already failed the comparison of names, and this check keeps at()
            // from throwing.
            if (got->contains(name)) {
                EXPECT_TRUE(sameBytes(got->at(name), bytes)) << name;
            }
        }
    }
    // Later checks in the test then see the separate program's output, even if a repeat left
    // something different.
    restore(pkt, *after);
    return status;
}

int ConverterRun::build() { return runMode(true); }
int ConverterRun::extract() { return runMode(false); }

}  // namespace converter_tests
