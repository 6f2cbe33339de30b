// Running tavorn in a scratch folder, for the end-to-end suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nodestatus/node_record.h"
#include "support/run.h"
#include "support/scratch.h"

namespace nodestatus_testing {

// The length of one node's slot of USERON.BBS.
inline constexpr std::size_t slotSize = nodestatus::slot::size;

// The argv[0] the runs pass, so that the messages' leading name is known. A launcher (wine)
// starts the program under its own path instead.
using testing_support::underLauncher;

inline std::string invocationName(const std::string& program) {
    return underLauncher() ? program : std::string("TAVORN.EXE");
}

class TavornTest : public ::testing::Test {
protected:
    testing_support::RunResult run(const std::vector<std::string>& args) {
        return testing_support::runProgram(program_, args, dir_.path(), "TAVORN.EXE");
    }
    std::string name() const { return invocationName(program_); }
    std::filesystem::path at(std::string_view file) const { return dir_ / file; }

    std::string program_ = testing_support::programFromEnv("TAVORN_EXE");
    testing_support::ScratchDir dir_;
};

inline std::string slotBytes(const nodestatus::NodeRecord& record) {
    const nodestatus::NodeRecordBytes b = nodestatus::encodeNodeRecord(record);
    return std::string(b.data(), b.size());
}

inline nodestatus::NodeRecord nodeRecord(std::string userName, unsigned port, unsigned rate, std::string location,
                                         unsigned dnd = 0, unsigned status = 0) {
    nodestatus::NodeRecord r;
    r.userName = std::move(userName);
    r.port = static_cast<std::uint8_t>(port);
    r.baudRate = static_cast<std::uint16_t>(rate);
    r.location = std::move(location);
    r.dnd = static_cast<std::uint8_t>(dnd);
    r.status = static_cast<std::uint8_t>(status);
    return r;
}

}  // namespace nodestatus_testing
