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

// The call of class `cls` numbered `n` fails with `error`; with `then`, every later call fails too
// (the failures met while the program cleans up after the first).
struct Fault {
    std::string cls;
    long n = 0;
    ErrorCase error;
    std::optional<ErrorCase> then;
};

// Appends to `problems` what the faulty run `faulted` breaks of what must hold after `fault`.
using Judge = std::function<void(const Baseline& baseline, const Fault& fault, const Outcome& faulted,
                                 std::vector<std::string>& problems)>;

// Runs `c` without a fault, then once for every call of the fault-free run with each error that
// call can meet (a read with EIO only; every other call with each disk error), and once more with
// EIO and everything after it failing with ENOSPC; each faulty run in a fresh folder, several at a
// time, judged by `judge`. Fails the test with the problems found. `checkBaseline`, when given,
// checks the fault-free run first.
void runMatrix(const MatrixCase& c, const Judge& judge,
               const std::function<void(const Baseline&)>& checkBaseline = {});

}  // namespace fault_testing
