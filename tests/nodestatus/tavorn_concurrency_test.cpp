// Many copies of tavorn at once, one per node, on one USERON.BBS: every slot must end up with
// its own node's record, whether the file was missing (all copies create it) or already there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door_sys_lines.h"
#include "tavorn_run.h"

namespace {

using nodestatus_testing::slotSize;

using nodestatus_testing::doorSys;
using nodestatus_testing::nodeRecord;
using nodestatus_testing::slotBytes;
using testing_support::escaped;

// Forks 64 children that each become a tavorn for a different node, releases them together and
// then checks USERON.BBS slot by slot. recordOf gives both the text of a node's DOOR.SYS and the
// bytes expected in its slot, so the two sides cannot drift apart. The rounds vary whether the
// file exists beforehand and whether the nodes are adjacent or leave gaps, because slots that no
// copy owns must keep their old bytes, or be zero in a new file.
constexpr int copies = 64;

std::string doorSysName(unsigned node) { return "NODE" + std::to_string(node) + ".SYS"; }

// The fields vary with the node, so a record that lands in another node's slot shows up. The
// highest node used is 127, whose rate of 300 * 127 = 38100 still fits the record's 16 bits.
nodestatus::NodeRecord recordOf(unsigned node) {
    return nodeRecord("CALLER NUMBER " + std::to_string(node), node % 10, 300 * node,
                      "TOWN " + std::to_string(node * 7), node % 2, node % 7);
}

// Starts every copy, holds them all at a gate until the last is forked, then lets them go at
// once. Returns the exit statuses in the order of `nodes`.
std::vector<int> runTogether(const std::string& program, const std::filesystem::path& dir,
                             const std::vector<unsigned>& nodes) {
    std::vector<std::string> prefix = testing_support::launcherWords();
    prefix.push_back(program);

    // Everything a child needs is made before forking; the child only waits, redirects and execs.
    std::vector<std::vector<std::string>> words;
    for (const unsigned node : nodes) {
        std::vector<std::string> w = prefix;
        w.insert(w.end(), {doorSysName(node), "USERON.BBS", std::to_string(node), std::to_string(node % 2),
                           std::to_string(node % 7)});
        words.push_back(std::move(w));
    }
    // These arrays point into the strings held by words, so they are built only once words is
    // complete; adding to it later could move the strings and leave the pointers dangling.
    std::vector<std::vector<char*>> argvs;
    for (auto& w : words) {
        std::vector<char*> a;
        for (auto& s : w) a.push_back(s.data());
        a.push_back(nullptr);
        argvs.push_back(std::move(a));
    }
    const std::string dirText = dir.string();

    int gate[2];
    if (pipe(gate) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child must drop its own copy of the write end, or its read below would wait for
            // ever on a pipe that it keeps open itself.
            close(gate[1]);
            char c;
            // Nothing is ever written to the gate: read returns 0 once the last write end is
            // closed, and only an interrupted call is repeated.
            while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            close(gate[0]);
            // Standard error is left as it is, so a failing copy's message still reaches the
            // test's output.
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            dup2(devNull, 1);
            // _exit ends the child without running the test program's exit handlers or flushing
            // stdio buffers copied by the fork.
            if (chdir(dirText.c_str()) != 0) _exit(126);
            execvp(argvs[i][0], argvs[i].data());
            _exit(127);
        }
        // The children already forked are still released and waited for below; the shorter result
        // then fails the caller's size check.
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // every child's read returns now

    std::vector<int> statuses;
    // Waiting in fork order, not in order of finishing, keeps statuses[i] the result of nodes[i].
    for (const pid_t pid : pids) {
        int ws = 0;
        while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
        }
        // A copy killed by a signal has no exit status and counts as -1, which no real status can
        // equal.
        statuses.push_back(WIFEXITED(ws) ? WEXITSTATUS(ws) : -1);
    }
    return statuses;
}

TEST(TavornConcurrency, SimultaneousCopiesEachWriteTheirOwnSlot) {
    const std::string program = testing_support::programFromEnv("TAVORN_EXE");
    // The fixed seed repeats the same starting orders from run to run.
    std::mt19937 random(4711);
    struct Round {
        bool existing;
        unsigned stride;  // 2 leaves every other slot to nobody
    };
    const Round rounds[] = {{false, 1}, {true, 1}, {false, 2}, {true, 2}, {false, 1}, {true, 1}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(std::string(round.existing ? "existing" : "missing") + " file, stride " +
                     std::to_string(round.stride));
        testing_support::ScratchDir dir;
        std::vector<unsigned> nodes;
        for (unsigned k = 0; k < copies; ++k) nodes.push_back(1 + k * round.stride);
        std::shuffle(nodes.begin(), nodes.end(), random);
        for (const unsigned node : nodes) {
            testing_support::writeBytes(dir / doorSysName(node),
                                        doorSys("COM" + std::to_string(node % 10) + ":", std::to_string(300 * node),
                                                recordOf(node).userName, recordOf(node).location));
        }
        // An existing file reaches past the last node, so changes behind it are seen too: with
        // stride 2 it has 131 slots, and the last node is 127.
        const std::size_t span = (copies * round.stride + 3) * slotSize;
        const char fill = '\xEE';
        if (round.existing) testing_support::writeBytes(dir / "USERON.BBS", std::string(span, fill));

        const std::vector<int> statuses = runTogether(program, dir.path(), nodes);
        ASSERT_EQ(statuses.size(), nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(statuses[i], 0) << "node " << nodes[i];

        const std::string after = testing_support::readBytes(dir / "USERON.BBS");
        const unsigned lastNode = 1 + (copies - 1) * round.stride;
        // A new file must end exactly with the highest node's slot, whichever copy finished last:
        // 127 * 67 = 8509 bytes with stride 2.
        ASSERT_EQ(after.size(), round.existing ? span : lastNode * 67u);
        for (unsigned slot = 1; slot * slotSize <= after.size(); ++slot) {
            // With stride 2 the odd slots up to 127 are written; slot 2 gives 1 % 2 = 1 and
            // belongs to nobody.
            const bool written = (slot - 1) % round.stride == 0 && slot <= lastNode;
            const std::string expected =
                written ? slotBytes(recordOf(slot)) : std::string(slotSize, round.existing ? fill : '\0');
            EXPECT_EQ(escaped(after.substr((slot - 1) * slotSize, slotSize)), escaped(expected)) << "slot " << slot;
        }
    }
}

}  // namespace
