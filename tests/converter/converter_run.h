// A fresh scratch folder holding the packet folder PKT, and runs of the real Brindlex in it.
#pragma once

#include "support/run.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace converter_tests {

namespace fs = std::filesystem;

// Compares two byte strings; on a difference it tells the sizes and shows the first differing
// bytes, so that multi-megabyte files stay readable.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

// The names in a folder (files, folders and hidden entries alike).
std::set<std::string> namesIn(const fs::path& folder);

class ConverterRun : public ::testing::Test {
protected:
    ConverterRun();

    // Runs Brindlex with `args`, in the scratch folder unless `cwd` is given.
    testing_support::RunResult run(const std::vector<std::string>& args, const fs::path& cwd = {});
    // Build and extract in PKT, named relative to the scratch folder; the exit status.
    //
    // When PKT holds only ordinary writable files, the same run is made again in process, from
    // the same files, with the text input read in blocks of 1, 2, 3 and 7 bytes (an input of
    // more than 256 KiB in blocks of 7 only), where hardly a field or line lies whole in one read
    // and the readers' general rules do the work: each must end with the same status and leave
    // the same files, byte for byte. (Not under a launcher: the in-process runs are this host's.)
    int build();
    int extract();

    void put(const std::string& name, const std::string& bytes) { testing_support::writeBytes(pkt / name, bytes); }
    std::string get(const std::string& name) { return testing_support::readBytes(pkt / name); }
    std::set<std::string> files() const { return namesIn(pkt); }

    testing_support::ScratchDir scratch;
    fs::path pkt;

private:
    int runMode(bool build);
};

}  // namespace converter_tests
