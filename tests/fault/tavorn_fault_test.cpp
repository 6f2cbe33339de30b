// tavorn with each call of a run made to fail in turn (fault_run.h), judged by what must hold after
// a failure whatever the order of its calls:
// - tavorn lets two failures pass: that of closing DOOR.SYS, which was only read, and that of
//   closing a folder's descriptor (the folders on the way to the files, only looked up); a run
//   whose only failures those are ends as the fault-free run does;
// - any other failure ends the run with status 2 and two lines: what could not be done to which
//   file, as given (open DOOR.SYS or USERON.BBS, including the lookup of its folders; read
//   DOOR.SYS; write USERON.BBS, including its close), then the system's description of the error;
//   nothing else is printed;
// - USERON.BBS is untouched (absent or created empty when there was none) or holds the new slot
//   whole; no other file changes.
// Which file a call serves is told from its path alone: each case names one file by an absolute
// path and the other by a relative one, so that every call, on the file or on a folder on the way
// to it, names the file it serves.
#include <gtest/gtest.h>

#include "fault_oracle.h"
#include "nodestatus/door_sys_lines.h"
#include "nodestatus/node_record.h"
#include "support/scratch.h"

#include <cstring>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace fault_testing;
using Problems = std::vector<std::string>;
using nodestatus::slot::size;

#ifndef TAVORN_FAULTY_EXE
#define TAVORN_FAULTY_EXE ""
#endif

// The two files of a run, as its arguments name them.
struct GivenPaths {
    std::string doorSys, useronBbs;
};

// What a failing call stops tavorn from doing, as its message says it, or nothing when tavorn
// lets it pass.
std::optional<std::string> reportOf(const Call& call, const GivenPaths& files) {
    if (closesAFolder(call)) return std::nullopt;
    const bool absolute = !call.path.empty() && call.path[0] == '/';
    const bool doorSysIsAbsolute = files.doorSys[0] == '/';
    const bool onDoorSys = absolute == doorSysIsAbsolute;
    const std::string& given = onDoorSys ? files.doorSys : files.useronBbs;
    const bool onTheFile = concerns(call, given);  // not on a folder on the way to it
    if (onDoorSys) {
        if (onTheFile && call.cls == "close") return std::nullopt;
        if (onTheFile && (call.cls == "read" || call.cls == "seek")) return "read " + given;
        return "open " + given;
    }
    if (onTheFile && (call.cls == "write" || call.cls == "seek" || call.cls == "close")) return "write " + given;
    return "open " + given;
}

void judgeUpdate(const Baseline& b, const Fault&, const Outcome& o, Problems& problems) {
    const GivenPaths files{o.args[0], o.args[1]};
    std::optional<std::string> what;
    int error = 0;
    for (const Call& c : o.report.calls) {
        if (!c.failed) continue;
        what = reportOf(c, files);
        error = c.error;
        if (what) break;
    }

    const std::string useronName = fileNamed(b.clean.files, "USERON.BBS");
    const std::string& slotted = b.clean.files.at(useronName);
    const auto was = b.before.find(useronName);
    const auto now = o.files.find(useronName);
    for (const auto& [name, content] : o.files) {
        if (name == useronName) continue;
        const auto before = b.before.find(name);
        if (before == b.before.end() || before->second != content) problems.push_back(name + " changed or appeared");
    }

    if (!what) {
        if (o.result.status != 0 || !o.result.out.empty() || !o.result.err.empty()) {
            problems.push_back("a failure tavorn lets pass was reported: status " + std::to_string(o.result.status) + ", " +
                               testing_support::escaped(o.result.out + o.result.err));
        }
        if (now == o.files.end() || now->second != slotted) problems.push_back("USERON.BBS lacks the slot");
        return;
    }
    const std::string expected = "tavorn: unable to " + *what + "\ntavorn: " + std::strerror(error) + "\n";
    if (o.result.status != 2) problems.push_back("exit status " + std::to_string(o.result.status));
    if (o.result.err != expected) {
        problems.push_back("stderr " + testing_support::escaped(o.result.err) + ", expected " + testing_support::escaped(expected));
    }
    if (!o.result.out.empty()) problems.push_back("stdout " + testing_support::escaped(o.result.out));
    const bool untouched = was != b.before.end() ? (now != o.files.end() && now->second == was->second)
                                                 : (now == o.files.end() || now->second.empty());
    if (!untouched && (now == o.files.end() || now->second != slotted)) {
        problems.push_back("USERON.BBS is neither untouched nor the new slot: " +
                           std::to_string(now == o.files.end() ? 0 : now->second.size()) + " bytes");
    }
}

// The fault-free run changes node `node`'s slot and nothing else of USERON.BBS.
void expectOnlyTheSlotChanged(const Baseline& b, unsigned node) {
    const std::string name = fileNamed(b.clean.files, "USERON.BBS");
    ASSERT_FALSE(name.empty());
    const std::string& after = b.clean.files.at(name);
    const auto was = b.before.find(name);
    std::string before = was == b.before.end() ? std::string() : was->second;
    const std::size_t at = (node - 1) * size;
    ASSERT_GE(after.size(), at + size);
    before.resize(after.size(), '\0');
    EXPECT_EQ(after.substr(0, at), before.substr(0, at));
    EXPECT_EQ(after.substr(at + size), before.substr(at + size));
}

struct TavornCase {
    MatrixCase run;
    unsigned node;
};

void PrintTo(const TavornCase& c, std::ostream* os) { *os << c.run.name; }

const std::vector<TavornCase> cases = {
    // DOOR.SYS by an absolute path; a USERON.BBS that is yet to be made, by a relative one.
    {{"UpdateMissingUseron", TAVORN_FAULTY_EXE, "tavorn",
      [](const fs::path& w) -> std::vector<std::string> {
          placeFile(w / "DOOR.SYS", nodestatus_testing::doorSys("COM2:", "2400", "JOHN SMITH", "Springfield, IL"));
          return {(w / "DOOR.SYS").string(), "USERON.BBS", "3", "1", "6"};
      }},
     3},
    // Both in a folder found in another case: DOOR.SYS by a relative DOS path, USERON.BBS by an
    // absolute one.
    {{"UpdateExistingUseron", TAVORN_FAULTY_EXE, "tavorn",
      [](const fs::path& w) -> std::vector<std::string> {
          placeFile(w / "nodes" / "door.sys", nodestatus_testing::doorSys("COM1:", "14400", "JANE DOE", "Shelbyville"));
          placeFile(w / "nodes" / "useron.bbs", std::string(5 * size, '\x55'));
          return {"NODES\\DOOR.SYS", w.string() + "/NODES/USERON.BBS", "2", "0", "2"};
      }},
     2},
};

class TavornFaultMatrix : public ::testing::TestWithParam<TavornCase> {};

TEST_P(TavornFaultMatrix, EveryCallFailsCleanly) {
    const TavornCase& c = GetParam();
    runMatrix(c.run, judgeUpdate, [&c](const Baseline& b) { expectOnlyTheSlotChanged(b, c.node); });
}

// The open of DOOR.SYS and the open or create of USERON.BBS meeting a file in use: once, waited
// out; lastingly, today's failure and message.
TEST_P(TavornFaultMatrix, FilesInUseAreWaitedFor) {
    const TavornCase& c = GetParam();
    runMatrix(c.run, judgeUpdate, [&c](const Baseline& b) { expectOnlyTheSlotChanged(b, c.node); }, busyFaults);
}

INSTANTIATE_TEST_SUITE_P(Runs, TavornFaultMatrix, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<TavornCase>& param) { return std::string(param.param.run.name); });

}  // namespace
