// Running the fault-injection builds: one child process with its own environment, safe to call
// from several threads at once, and the report that the stand-in system calls leave behind.
#pragma once

#include "support/run.h"

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fault_testing {

using ChildResult = testing_support::RunResult;

// Runs `program` with `argv` (argv[0] included) in `cwd`, with the test's environment plus `env`.
ChildResult runChild(const std::string& program, const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env);

// The classes of calls the stand-in counts, in the order of its report.
inline constexpr std::array<const char*, 8> opNames = {"open", "read", "write", "seek", "stat", "close", "unlink", "dir"};

struct Call {
    std::string op;        // class
    long n = 0;            // index within its class, from 1
    std::string function;  // the system call
    bool create = false;   // an open that may create
    std::string path;      // the file or folder it concerns, as the program named it
};

struct Report {
    std::map<std::string, long> counts;
    bool fired = false;
    std::vector<Call> calls;
    bool valid = false;
};

Report readReport(const std::filesystem::path& file);

// Every regular file under `root`, by path relative to it, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

}  // namespace fault_testing
