// Runs one of the real executables as a child process and collects what it did.
//
// The program is found through an environment variable (BRINDLEX_EXE or TAVORN_EXE) that CTest
// sets to the built executable; TEST_LAUNCHER, when set, is a command put in front of it (for
// instance "wine" to run the Windows build), split at blanks. Under a launcher, the CR LF line
// ends of the Windows C runtime's text streams come back as LF.
//
// Every run has a time limit: a child still running when it is up is killed, and the test fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int status = -1;        // exit status, or -1 when the program did not exit normally
    std::string out;        // standard output
    std::string err;        // standard error
    bool timedOut = false;  // killed at the end of the time limit
    long peakKiB = 0;       // the child's peak resident set (getrusage's ru_maxrss)
    double cpuSeconds = 0;  // the child's user and system time
};

// Long enough for any run of the suites, under the sanitizers and Wine too; a run that a case
// expects to end promptly whatever the files hold passes a shorter one.
inline constexpr std::chrono::milliseconds defaultTimeLimit = std::chrono::seconds(60);

// Runs `program` with the full argument list `argv` (argv[0] included) in `cwd`, with an empty
// standard input and the environment `environment` ("NAME=value" entries), for at most
// `timeLimit`. Safe to call from several threads at once.
RunResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const std::filesystem::path& cwd, const std::vector<std::string>& environment,
                     std::chrono::milliseconds timeLimit = defaultTimeLimit);

// The words of TEST_LAUNCHER, split at blanks; none when it is unset or empty.
std::vector<std::string> launcherWords();
// True when the programs run under a launcher (the Windows build under Wine).
bool underLauncher();

// The environment of this process, as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// The program named by the environment variable `envVar`; fails the test when it is unset.
std::string programFromEnv(const char* envVar);

// Runs `program` with `args` (argv[1] on) in `cwd`, with an empty standard input.
// `argv0`, when not empty, is passed as argv[0] in place of the program path.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::string& argv0 = {},
                     std::chrono::milliseconds timeLimit = defaultTimeLimit);

}  // namespace testing_support
