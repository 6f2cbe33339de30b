#include "converter_run.h"

#include <algorithm>

namespace converter_tests {

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(diff.first - actual.begin());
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

int ConverterRun::build() { return run({"D", "PKT"}).status; }
int ConverterRun::extract() { return run({"X", "PKT"}).status; }

}  // namespace converter_tests
