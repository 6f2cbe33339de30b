// tavorn's command line, end to end: every refusal's exact text and status, and no file made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door_sys_lines.h"
#include "tavorn_run.h"

namespace {

using nodestatus_testing::slotSize;

using nodestatus_testing::doorSys;
using nodestatus_testing::TavornTest;
using testing_support::escaped;

// Runs tavorn with argument lists it must refuse and checks for exit status 1, the exact text on
// stderr and nothing on stdout. A case pairs the arguments with a kind of refusal, which the
// fixture turns into the full message, quoting the offending word where the message has one. One
// test starts without USERON.BBS and expects it to stay missing; the other starts with one and
// expects its bytes unchanged.
enum class Says { shortUsage, node, dnd, status, unrecognized };

struct ArgumentCase {
    std::vector<std::string> args;
    Says says;
    std::string offending;  // for Says::unrecognized
};

class TavornArguments : public TavornTest {
protected:
    // The usage line that lists hide follows the dnd and status messages only. A short argument
    // count gives the shorter usage line, with no program name in front.
    std::string expected(const ArgumentCase& c) const {
        const std::string hide = "Usage: tavorn doorsys useronbbs node dnd status hide\n";
        switch (c.says) {
            case Says::shortUsage: return "Usage: tavorn doorsys useronbbs node dnd status\n";
            case Says::node: return name() + ": Node must be 1 or greater\n";
            case Says::dnd: return name() + ": Illegal value for DND, must be 0 or 1\n" + hide;
            case Says::status: return name() + ": status must be in range 0-6\n" + hide;
            case Says::unrecognized: return name() + ": unrecognized parameter " + c.offending + "\n";
        }
        // Reached only by a value outside the enumerators, since every case returns.
        return {};
    }
};

TEST_F(TavornArguments, RefusalsNameTheFirstBadArgument) {
    const std::string d = "DOOR.SYS", u = "USERON.BBS";
    // DOOR.SYS is present and well formed, so a refusal can come only from the arguments.
    testing_support::writeBytes(at(d), doorSys("COM1:", "2400", "JOHN SMITH", "Springfield"));
    // The arguments present are judged from left to right before a short count is reported: three
    // with node 0 give the node message and four with dnd 5 the dnd message, while 1 and 0 in
    // those places give the usage line. Status comes before surplus arguments, so 7 followed by
    // extra is a status refusal.
    const ArgumentCase cases[] = {
        {{}, Says::shortUsage, ""},
        {{d}, Says::shortUsage, ""},
        {{d, u}, Says::shortUsage, ""},
        {{d, u, "1"}, Says::shortUsage, ""},
        {{d, u, "1", "0"}, Says::shortUsage, ""},
        {{d, u, "0"}, Says::node, ""},
        {{d, u, "0", "9"}, Says::node, ""},
        {{d, u, "0", "0", "0"}, Says::node, ""},
        {{d, u, "-3", "0", "0"}, Says::node, ""},
        {{d, u, "abc", "0", "0"}, Says::node, ""},
        {{d, u, "", "0", "0"}, Says::node, ""},
        {{d, u, "32768", "0", "0"}, Says::node, ""},   // would wrap to -32768
        {{d, u, "65537", "0", "0"}, Says::node, ""},   // would wrap to 1
        {{d, u, "-65535", "0", "0"}, Says::node, ""},  // would wrap to 1
        {{d, u, "1", "2", "0"}, Says::dnd, ""},
        {{d, u, "1", "-1", "0"}, Says::dnd, ""},
        {{d, u, "1", "256", "0"}, Says::dnd, ""},
        {{d, u, "1", "65536", "0"}, Says::dnd, ""},  // would wrap to 0
        {{d, u, "1", "65537", "0"}, Says::dnd, ""},  // would wrap to 1
        {{d, u, "1", "5"}, Says::dnd, ""},
        {{d, u, "1", "0", "7"}, Says::status, ""},
        {{d, u, "1", "0", "-1"}, Says::status, ""},
        {{d, u, "1", "0", "65536"}, Says::status, ""},  // would wrap to 0
        {{d, u, "1", "0", "65542"}, Says::status, ""},  // would wrap to 6
        {{d, u, "1", "0", "7", "extra"}, Says::status, ""},
        {{d, u, "1", "0", "0", "hide"}, Says::unrecognized, "hide"},
        {{d, u, "1", "0", "0", "a b", "c"}, Says::unrecognized, "a b"},
        {{d, u, "1", "0", "0", ""}, Says::unrecognized, ""},
    };
    for (const ArgumentCase& c : cases) {
        std::string shown;
        // The brackets make an empty argument, or one with a space in it, visible in a failure's
        // text.
        for (const std::string& a : c.args) shown += "[" + a + "]";
        const testing_support::RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(escaped(r.err), escaped(expected(c))) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // Nothing removes the file between cases, so one made by an early case fails the later
        // ones too; the first failure is the one to look at.
        EXPECT_FALSE(std::filesystem::exists(at(u))) << shown;
    }
}

TEST_F(TavornArguments, RefusalLeavesAnExistingUseronBbsAlone) {
    testing_support::writeBytes(at("DOOR.SYS"), doorSys("COM1:", "2400", "JOHN SMITH", "Springfield"));
    const std::string before(3 * slotSize, '\x55');
    testing_support::writeBytes(at("USERON.BBS"), before);
    const testing_support::RunResult r = run({"DOOR.SYS", "USERON.BBS", "1", "0", "0", "hide"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, name() + ": unrecognized parameter hide\n");
    EXPECT_EQ(testing_support::readBytes(at("USERON.BBS")), before);
}

}  // namespace
