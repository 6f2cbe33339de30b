/*
 * Starts a child with posix_spawnp, drains its two output streams through pipes and then reaps it
 * for status and resource use. runProgram is the usual entry: it builds the argument list from the
 * launcher words, program and arguments, passes a copy of this process's environment to
 * runProcess, and joins CR LF afterwards when a launcher is in use. Within runProcess the order
 * matters: the pipes are read before the child is waited for, since a child blocked on a full pipe
 * could not exit.
 */
#include "support/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

// An empty value counts as unset. ADD_FAILURE does not leave the test, so the caller goes on with
// an empty string.
std::string programFromEnv(const char* envVar) {
    const char* value = std::getenv(envVar);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << envVar << " is not set";
        return {};
    }
    return value;
}

std::vector<std::string> launcherWords() {
    std::vector<std::string> words;
    if (const char* launcher = std::getenv("TEST_LAUNCHER")) {
        // Splitting knows no quoting, so a quoted path with a blank still becomes two words. A
        // value of blanks alone gives no words and counts as no launcher.
        std::istringstream in(launcher);
        for (std::string w; in >> w;) words.push_back(w);
    }
    return words;
}

bool underLauncher() { return !launcherWords().empty(); }

namespace {

// A launched program is a Windows one: its C runtime writes text streams with CR LF line ends,
// which are compared here as the LF of the other hosts.
void joinCrLf(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only directly before an LF: "a\r\r\nb\r" becomes "a\r\nb\r", keeping the lone
        // CRs.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    text = std::move(out);
}

}  // namespace

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    return entries;
}

RunResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const std::filesystem::path& cwd, const std::vector<std::string>& environment,
                     std::chrono::milliseconds timeLimit) {
    RunResult result;
    // The spawn call takes arrays of char* ended by a null pointer. These point into the local
    // copies, which must stay unchanged until the child is started.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec pipes, so that a child started by another thread meanwhile holds no end.
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves close-on-exec off on descriptors 1 and 2, so these copies outlive the exec while
    // the original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The folder changes in the child alone; changing it in this process would disturb other
    // threads.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The write ends must be closed here, or the reads below would not see end of file after the
    // child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawnp returns its error number rather than setting errno, hence strerror(rc).
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    // Output is collected until both pipes end or the time is up; then the child is waited for,
    // still within the limit, and killed when it outlives it.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    auto msLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped at 0 because poll takes a negative timeout as no limit. The cast truncates, so
        // 0.9 ms left counts as 0.
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    };
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const int ready = poll(fds, 2, msLeft());
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) break;  // the time is up
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up may arrive alone, and read
            // then returns 0 to mark the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone, and the
                // cleanup below does not close this one twice.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    int wstatus = 0;
    struct rusage usage {};
    auto pause = std::chrono::microseconds(100);  // doubled up to 10 ms while the child lives on
    for (;;) {
        // WNOHANG keeps the wait from blocking past the deadline. The child is checked before the
        // clock, so one that has ended by now is reaped normally even if the time is up.
        const pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "cannot wait for " << program << ": " << std::strerror(errno);
            return result;
        }
        if (done == 0 && msLeft() == 0) {
            kill(pid, SIGKILL);
            // After SIGKILL the child must still be reaped, or it would remain a zombie. This path
            // keeps the output gathered so far but leaves status at -1 and the usage figures at 0.
            while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            result.timedOut = true;
            ADD_FAILURE() << program << " was still running after " << timeLimit.count() << " ms and was killed";
            return result;
        }
        if (done == 0) {
            std::this_thread::sleep_for(pause);
            // Sleeps run 100, 200, 400 and so on to 6400 microseconds, then 10000, so short runs
            // are noticed quickly and long ones cost little polling.
            pause = std::min<std::chrono::microseconds>(2 * pause, std::chrono::milliseconds(10));
        }
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.peakKiB = usage.ru_maxrss;
    // Seconds and microseconds are summed apart: 1.25 s user and 0.5 s system give 1 + 750000 /
    // 1e6 = 1.75.
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::string& argv0,
                     std::chrono::milliseconds timeLimit) {
    std::vector<std::string> words = launcherWords();
    const bool launched = !words.empty();
    // Under a launcher the program is its first argument and keeps its own path as argv[0].
    words.push_back(launched || argv0.empty() ? program : argv0);
    words.insert(words.end(), args.begin(), args.end());
    // With the launcher "wine" the list is wine, program, arguments, and wine is what gets
    // started. Without one, program is started even when argv0 gives it another name.
    RunResult result = runProcess(launched ? words.front() : program, words, cwd, currentEnvironment(), timeLimit);
    if (launched) {
        joinCrLf(result.out);
        joinCrLf(result.err);
    }
    return result;
}

}  // namespace testing_support
