// Running the fault-injection builds (Brindlex_faulty, tavorn_faulty): one child process with its
// own environment, the report the stand-in system calls leave behind, and the matrix that runs a
// case once without a fault and then once for every injection point.
#pragma once

#include "support/run.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fault_testing {

using ChildResult = testing_support::RunResult;
using Files = std::map<std::string, std::string>;  // path relative to the work folder -> bytes

// Runs `program` with `argv` (argv[0] included) in `cwd`, with the test's environment plus `env`.
ChildResult runChild(const std::string& program, const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env);

// One call as the report gives it.
struct Call {
    std::string cls;        // its class: open read write seek stat close unlink dir
    long n = 0;             // its number within its class, from 1
    std::string function;   // the system call
    bool create = false;    // an open that may create
    bool folder = false;    // an open of a folder, or a call on a folder's descriptor or stream
    bool failed = false;    // made to fail
    int error = 0;          // the error it was made to fail with
    long long bytes = -1;   // what a transfer that passed transferred
    std::string path;       // the file or folder it concerns, as the program named it
};

struct Report {
    std::map<std::string, long> counts;  // calls per class
    bool fired = false;
    std::vector<Call> calls;
    bool valid = false;
};

Report readReport(const std::filesystem::path& file);

// The first call that was made to fail, or null.
const Call* firstFailed(const Report& report);

// Writes `bytes` to `file`, making the folders on the way.
void placeFile(const std::filesystem::path& file, const std::string& bytes);

// Every regular file under `root`, by path relative to it, with its bytes.
Files snapshot(const std::filesystem::path& root);

// ---- the matrix -------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    int value;
    int status;  // Brindlex's status for it
};

// The errors a disk gives, with the status each stands for.
const std::vector<ErrorCase>& diskErrors();
// The errors of a file that another process holds for a moment (EBUSY, ETXTBSY), with their
// status.
const std::vector<ErrorCase>& busyErrors();
// The case of an error of either list.
const ErrorCase& errorCase(int value);

struct MatrixCase {
    const char* name;
    std::string program;  // the faulty build
    std::string argv0;
    // Lays out the inputs in the empty folder `work`; the arguments after argv[0].
    std::function<std::vector<std::string>(const std::filesystem::path& work)> setUp;
};

// One run of a case.
struct Outcome {
    std::vector<std::string> args;
    ChildResult result;
    Files files;
    Report report;
};

// The fault-free run, and the files as laid out before it.
struct Baseline {
    Files before;
    Outcome clean;
};

// What the run does about a failure of a file in use.
enum class Waiting {
    none,     // nothing: the error is not one that is waited for, or the call not one that waits
    once,     // one wait, and the call tried again passes: the run ends as the fault-free one
    lasting,  // growing waits, about one second in all, a try after each, then the failure stands
};

// The call of class `cls` numbered `n` fails with `error`; with `then`, every later call fails too
// (the failures met while the program cleans up after the first); when `lasting`, the call fails
// again each time it is made again on the same file.
struct Fault {
    std::string cls;
    long n = 0;
    ErrorCase error;
    std::optional<ErrorCase> then;
    bool lasting = false;
    Waiting waiting = Waiting::none;
};

// How the faults of a matrix are chosen from the calls of the fault-free run.
using FaultPlan = std::function<std::vector<Fault>(const Report& clean)>;

// Every call with each error it can meet: a read with EIO only, every other call with each disk
// error; and once more with EIO and everything after it failing with ENOSPC. None is waited for.
std::vector<Fault> diskFaults(const Report& clean);

// Every open and every delete with EBUSY once: the files' opens, creates and deletes wait and try
// again, so that the run ends as the fault-free one, and they are failed with ETXTBSY once and
// with EBUSY lastingly too; the opens of folders do not wait.
std::vector<Fault> busyFaults(const Report& clean);

// Appends to `problems` what the faulty run `faulted` breaks of what must hold after `fault`.
using Judge = std::function<void(const Baseline& baseline, const Fault& fault, const Outcome& faulted,
                                 std::vector<std::string>& problems)>;

// Runs `c` without a fault, then once for every fault of `plan`; each faulty run in a fresh folder,
// several at a time, checked for the waits its fault calls for, and judged by `judge`, or, when
// the fault is waited out, held to end as the fault-free run. Fails the test with the problems
// found. `checkBaseline`, when given, checks the fault-free run first.
void runMatrix(const MatrixCase& c, const Judge& judge,
               const std::function<void(const Baseline&)>& checkBaseline = {}, const FaultPlan& plan = diskFaults);

}  // namespace fault_testing
