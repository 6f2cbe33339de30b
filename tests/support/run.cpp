#include "support/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::string programFromEnv(const char* envVar) {
    const char* value = std::getenv(envVar);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << envVar << " is not set";
        return {};
    }
    return value;
}

namespace {

std::vector<std::string> launcherWords() {
    std::vector<std::string> words;
    if (const char* launcher = std::getenv("TEST_LAUNCHER")) {
        std::istringstream in(launcher);
        for (std::string w; in >> w;) words.push_back(w);
    }
    return words;
}

// A launched program is a Windows one: its C runtime writes text streams with CR LF line ends,
// which are compared here as the LF of the other hosts.
void joinCrLf(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    text = std::move(out);
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::string& argv0) {
    RunResult result;
    std::vector<std::string> words = launcherWords();
    const bool launched = !words.empty();
    words.push_back(program);
    const std::size_t programIndex = words.size() - 1;
    words.insert(words.end(), args.begin(), args.end());

    std::vector<char*> argv;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i == programIndex && !argv0.empty() && !launched) {
            argv.push_back(const_cast<char*>(argv0.c_str()));
        } else {
            argv.push_back(words[i].data());
        }
    }
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    pid_t pid = 0;
    const std::string exe = words.front();
    const int rc = posix_spawnp(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << exe << ": " << std::strerror(rc);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (launched) {
        joinCrLf(result.out);
        joinCrLf(result.err);
    }
    return result;
}

}  // namespace testing_support
