// tavorn's node record update, end to end: the slot's bytes, its place in USERON.BBS, the
// file failures and their messages, and DOOR.SYS files of any content.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "door_sys_lines.h"
#include "tavorn_run.h"

namespace {

using nodestatus_testing::slotSize;

namespace fs = std::filesystem;
using nodestatus_testing::doorSys;
using nodestatus_testing::nodeRecord;
using nodestatus_testing::slotBytes;
using nodestatus_testing::TavornTest;
using testing_support::escaped;
using testing_support::readBytes;
using testing_support::RunResult;
using testing_support::writeBytes;

std::string describe(std::errc e) { return std::make_error_code(e).message(); }

class TavornUpdate : public TavornTest {
protected:
    // Runs with the given DOOR.SYS text and expects a silent success.
    void runOk(const std::vector<std::string>& args) {
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << escaped(r.err);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
    }
    void expectFailure(const RunResult& r, const std::string& first, const std::string& description) {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(escaped(r.err), escaped(name() + ": " + first + "\ntavorn: " + description + "\n"));
        EXPECT_EQ(r.out, "");
    }
};

const std::string johnDoorSys = doorSys("COM2:", "2400", "JOHN SMITH", "Springfield, IL");

TEST_F(TavornUpdate, CreatesUseronBbsWithTheRecordOfNodeOne) {
    writeBytes(at("DOOR.SYS"), johnDoorSys);
    runOk({"DOOR.SYS", "USERON.BBS", "1", "1", "6"});
    const std::string expected = std::string("\x0A") + "JOHN SMITH" + std::string(25, '\0') + "\x02" + "\x60\x09" +
                                 "\x0F" + "Springfield, IL" + std::string(10, '\0') + "\x01\x06";
    EXPECT_EQ(escaped(readBytes(at("USERON.BBS"))), escaped(expected));
}

TEST_F(TavornUpdate, RecordBytesOfMainCases) {
    struct Case {
        const char* what;
        std::string door;
        nodestatus::NodeRecord record;
    };
    const std::string name40(40, 'N'), loc30(30, 'L');
    const Case cases[] = {
        {"LF line ends", doorSys("COM1:", "14400", "JANE DOE", "Boston, MA", "\n"),
         nodeRecord("JANE DOE", 1, 14400, "Boston, MA")},
        {"long name and location", doorSys("COM2:", "9600", name40, loc30),
         nodeRecord(std::string(35, 'N'), 2, 9600, std::string(25, 'L'))},
        {"empty name", doorSys("COM0:", "300", "", "Nowhere"), nodeRecord("", 0, 300, "Nowhere")},
        {"rate above 65535", doorSys("COM2:", "115200", "A", "B"), nodeRecord("A", 2, 115200 % 65536, "B")},
        {"no rate", doorSys("COM2:", "LOCAL", "A", "B"), nodeRecord("A", 2, 0, "B")},
        {"Ctrl-Z after line 11", johnDoorSys.substr(0, 200) + "\x1A" + johnDoorSys.substr(200),
         nodeRecord("JOHN SMITH", 2, 2400, "Springfield, IL")},
        {"short line 1", doorSys("CO", "2400", "A", "B"), nodeRecord("A", 208, 2400, "B")},
        {"only ten lines", nodestatus_testing::joinLines({"COM4:", "1200", "3", "4", "5", "6", "7", "8", "9", "TEN"}),
         nodeRecord("TEN", 4, 1200, "")},
        {"no newline at the end", "COM3:\r\n2400\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nNAME\r\nLOCATION",
         nodeRecord("NAME", 3, 2400, "")},
        {"empty", "", nodeRecord("", 0, 0, "")},
        {"bytes kept as read", doorSys("COM2:", "2400", std::string("\xC4\x80\0\x1B", 4), "\xFF\r\t"),
         nodeRecord(std::string("\xC4\x80\0\x1B", 4), 2, 2400, "\xFF\r\t")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(at("DOOR.SYS"), c.door);
        fs::remove(at("USERON.BBS"));
        runOk({"DOOR.SYS", "USERON.BBS", "1", "0", "0"});
        EXPECT_EQ(escaped(readBytes(at("USERON.BBS"))), escaped(slotBytes(c.record)));
    }
}

TEST_F(TavornUpdate, AcceptedArgumentSpellings) {
    struct Case {
        std::string node, dnd, status;
        unsigned nodeNumber, dndValue, statusValue;
    };
    const Case cases[] = {
        {"3x", "+1", "6", 3, 1, 6},   {"2", "1abc", " 0", 2, 1, 0}, {"\t1", "0", "+5", 1, 0, 5},
        {"4.9", "-0", "3z", 4, 0, 3}, {"+5", "0", "0006", 5, 0, 6},
    };
    writeBytes(at("DOOR.SYS"), johnDoorSys);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node + "/" + c.dnd + "/" + c.status);
        fs::remove(at("USERON.BBS"));
        runOk({"DOOR.SYS", "USERON.BBS", c.node, c.dnd, c.status});
        const std::string expected = std::string((c.nodeNumber - 1) * slotSize, '\0') +
                                     slotBytes(nodeRecord("JOHN SMITH", 2, 2400, "Springfield, IL", c.dndValue,
                                                          c.statusValue));
        EXPECT_EQ(escaped(readBytes(at("USERON.BBS"))), escaped(expected));
    }
}

TEST_F(TavornUpdate, WritesOnlyTheNodesSlot) {
    writeBytes(at("DOOR.SYS"), johnDoorSys);
    const std::string record = slotBytes(nodeRecord("JOHN SMITH", 2, 2400, "Springfield, IL"));
    std::string before;
    for (std::size_t i = 0; i < 5 * slotSize; ++i) before += static_cast<char>(0x80 + i % 101);

    // Five slots, node 3: bytes 134 to 200 rewritten, nothing else.
    writeBytes(at("USERON.BBS"), before);
    runOk({"DOOR.SYS", "USERON.BBS", "3", "0", "0"});
    EXPECT_EQ(escaped(readBytes(at("USERON.BBS"))), escaped(before.substr(0, 2 * slotSize) + record + before.substr(3 * slotSize)));

    // A file of odd length that ends inside the slot: it grows to the slot's end.
    writeBytes(at("USERON.BBS"), before.substr(0, 150));
    runOk({"DOOR.SYS", "USERON.BBS", "3", "0", "0"});
    EXPECT_EQ(escaped(readBytes(at("USERON.BBS"))), escaped(before.substr(0, 2 * slotSize) + record));

    // A file shorter than the slot's offset: its bytes stay, the slot lands at its offset.
    writeBytes(at("USERON.BBS"), before.substr(0, 10));
    runOk({"DOOR.SYS", "USERON.BBS", "5", "0", "0"});
    const std::string after = readBytes(at("USERON.BBS"));
    ASSERT_EQ(after.size(), 5u * 67u);
    EXPECT_EQ(after.substr(0, 10), before.substr(0, 10));
    EXPECT_EQ(escaped(after.substr(4 * slotSize)), escaped(record));

    // Node 1 in a file longer than one slot.
    writeBytes(at("USERON.BBS"), before);
    runOk({"DOOR.SYS", "USERON.BBS", "1", "0", "0"});
    EXPECT_EQ(escaped(readBytes(at("USERON.BBS"))), escaped(record + before.substr(slotSize)));
}

TEST_F(TavornUpdate, NodesAboveNineSeventyNineHaveSlotsOfTheirOwn) {
    writeBytes(at("DOOR.SYS"), johnDoorSys);
    const std::string record = slotBytes(nodeRecord("JOHN SMITH", 2, 2400, "Springfield, IL"));
    const std::string before(1000 * slotSize, '\x55');
    for (unsigned node : {979u, 980u, 981u, 1958u}) {
        SCOPED_TRACE(node);
        writeBytes(at("USERON.BBS"), before);
        runOk({"DOOR.SYS", "USERON.BBS", std::to_string(node), "0", "0"});
        std::string expected = before;
        expected.resize(std::max<std::size_t>(before.size(), node * slotSize));
        expected.replace((node - 1) * slotSize, slotSize, record);
        const std::string after = readBytes(at("USERON.BBS"));
        EXPECT_TRUE(after == expected) << "node 1's slot: " << escaped(after.substr(0, slotSize));
    }
    // Node 980's slot begins at byte 65593; node 32767, the highest, far beyond 65536.
    fs::remove(at("USERON.BBS"));
    runOk({"DOOR.SYS", "USERON.BBS", "32767", "0", "0"});
    const std::string after = readBytes(at("USERON.BBS"));
    ASSERT_EQ(after.size(), 32767u * 67u);
    EXPECT_EQ(escaped(after.substr(32766u * 67u)), escaped(record));
    EXPECT_EQ(after.substr(0, slotSize), std::string(slotSize, '\0'));
}

TEST_F(TavornUpdate, PathsAreFoundWithoutRegardToCase) {
    fs::create_directory(at("Node1"));
    writeBytes(at("Node1/Door.Sys"), johnDoorSys);
    const std::string record = slotBytes(nodeRecord("JOHN SMITH", 2, 2400, "Springfield, IL"));

    // A missing USERON.BBS is created with its name as given.
    runOk({"NODE1\\DOOR.SYS", "node1/UserOn.Bbs", "1", "0", "0"});
    EXPECT_EQ(escaped(readBytes(at("Node1/UserOn.Bbs"))), escaped(record));
    // An existing one is found whatever the case and the separator.
    runOk({"node1/door.sys", "NODE1\\USERON.BBS", "2", "0", "0"});
    EXPECT_EQ(escaped(readBytes(at("Node1/UserOn.Bbs"))), escaped(record + record));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(at("Node1"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Door.Sys", "UserOn.Bbs"}));
}

TEST_F(TavornUpdate, OpenFailures) {
    writeBytes(at("DOOR.SYS"), johnDoorSys);
    fs::create_directory(at("FOLDER"));

    // DOOR.SYS fails: USERON.BBS is neither opened nor created.
    expectFailure(run({"NOSUCH.SYS", "USERON.BBS", "1", "0", "0"}), "unable to open NOSUCH.SYS",
                  describe(std::errc::no_such_file_or_directory));
    expectFailure(run({"FOLDER", "USERON.BBS", "1", "0", "0"}), "unable to open FOLDER",
                  describe(std::errc::permission_denied));
    EXPECT_FALSE(fs::exists(at("USERON.BBS")));

    // USERON.BBS fails.
    expectFailure(run({"DOOR.SYS", "FOLDER", "1", "0", "0"}), "unable to open FOLDER",
                  describe(std::errc::permission_denied));
    const std::string before(2 * slotSize, 'x');
    writeBytes(at("USERON.BBS"), before);
    testing_support::setReadOnly(at("USERON.BBS"), true);
    expectFailure(run({"DOOR.SYS", "USERON.BBS", "1", "0", "0"}), "unable to open USERON.BBS",
                  describe(std::errc::permission_denied));
    EXPECT_EQ(readBytes(at("USERON.BBS")), before);
}

TEST_F(TavornUpdate, OpenFailuresOfTheHostLayer) {
    // Paths the host layer refuses: a missing folder, a drive letter. The description is the
    // layer's, so only its presence is checked here.
    writeBytes(at("DOOR.SYS"), johnDoorSys);
    for (const std::string bad : {"NOFOLDER\\DOOR.SYS", "C:\\DOOR.SYS"}) {
        SCOPED_TRACE(bad);
        RunResult r = run({bad, "USERON.BBS", "1", "0", "0"});
        EXPECT_EQ(r.status, 2);
        const std::string first = name() + ": unable to open " + bad + "\ntavorn: ";
        EXPECT_EQ(r.err.substr(0, first.size()), first);
        EXPECT_GT(r.err.size(), first.size() + 1);
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_FALSE(fs::exists(at("USERON.BBS")));

        r = run({"DOOR.SYS", bad, "1", "0", "0"});
        EXPECT_EQ(r.status, 2);
        const std::string second = name() + ": unable to open " + bad + "\ntavorn: ";
        EXPECT_EQ(r.err.substr(0, second.size()), second);
        EXPECT_EQ(r.err.find('\n', second.size()), r.err.size() - 1);
    }
}

TEST_F(TavornUpdate, ReadAndWriteFailuresAreReported) {
    if (nodestatus_testing::underLauncher()) GTEST_SKIP() << "uses Linux device files";
    writeBytes(at("DOOR.SYS"), johnDoorSys);
    // Reading a process's own memory from byte 0 fails: USERON.BBS is not written.
    if (fs::exists("/proc/self/mem")) {
        const std::string before(3 * slotSize, 'x');
        writeBytes(at("USERON.BBS"), before);
        expectFailure(run({"/proc/self/mem", "USERON.BBS", "1", "0", "0"}), "unable to read /proc/self/mem",
                      describe(std::errc::io_error));
        EXPECT_EQ(readBytes(at("USERON.BBS")), before);
    }
    // A full disk: the lost update is reported, not ended with status 0.
    if (fs::exists("/dev/full")) {
        expectFailure(run({"DOOR.SYS", "/dev/full", "1", "0", "0"}), "unable to write /dev/full",
                      describe(std::errc::no_space_on_device));
    }
}

// DOOR.SYS of any content: the run succeeds, and USERON.BBS changes in the node's slot only, to
// the fields that the image holds. The generated images are made from the fields they must give:
// the four lines read hold chosen text, every other line and everything after line 11 is noise.
TEST_F(TavornUpdate, AnyDoorSysContent) {
    std::mt19937 random(20240611);
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    // Bytes of every value but the line ends and Ctrl-Z (a lone CR inside a line is ordinary, but
    // one before the LF would join the newline).
    auto noise = [&](std::size_t n) {
        std::string s;
        while (s.size() < n) {
            const char c = static_cast<char>(below(256));
            if (c != '\r' && c != '\n' && c != '\x1A') s += c;
        }
        return s;
    };
    auto anyBytes = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(below(256));
        return s;
    };

    struct Case {
        std::string what;
        std::string door;
        nodestatus::NodeRecord fields;  // dnd and status are the command line's, 1 and 4
    };
    std::vector<Case> cases = {
        {"empty", "", nodeRecord("", 0, 0, "", 1, 4)},
        {"Ctrl-Z only", "\x1A", nodeRecord("", 0, 0, "", 1, 4)},
        // A last piece without its newline is not processed.
        {"CR only", "\r", nodeRecord("", 0, 0, "", 1, 4)},
        // Every line empty: line 1 has no fourth character (code 0, so 0 - 48 in 8 bits).
        {"newlines only", std::string(5000, '\n'), nodeRecord("", 208, 0, "", 1, 4)},
        // No newline: 255-character pieces count as the lines; the fourth is 'A' (65 - 48).
        {"no newline, 1 MiB", std::string(1 << 20, 'A'),
         nodeRecord(std::string(35, 'A'), 17, 0, std::string(25, 'A'), 1, 4)},
        {"one huge line then fields", std::string(300000, 'x') + "\r\n" + johnDoorSys,
         nodeRecord(std::string(35, 'x'), 'x' - 48, 0, std::string(25, 'x'), 1, 4)},
        {"NUL bytes", std::string(4096, '\0'),
         nodeRecord(std::string(35, '\0'), 208, 0, std::string(25, '\0'), 1, 4)},
        // Lone CRs are ordinary characters (13 - 48 in 8 bits), and white space to the rate.
        {"CR runs", std::string(10000, '\r') + "\n",
         nodeRecord(std::string(35, '\r'), 221, 0, std::string(25, '\r'), 1, 4)},
    };
    for (int i = 0; i < 16; ++i) {
        const std::string eol = i % 2 == 0 ? "\r\n" : "\n";
        const char fourth = static_cast<char>(below(256));
        const unsigned rate = below(65536);
        std::vector<std::string> lines;
        for (int line = 1; line <= 11 + static_cast<int>(below(50)); ++line) lines.push_back(noise(below(200)));
        lines[0] = noise(3) + (fourth == '\r' || fourth == '\n' || fourth == '\x1A' ? 'Q' : fourth) + noise(below(20));
        lines[1] = std::string(below(3), ' ') + std::to_string(rate) + " " + noise(below(20));
        const std::string name = noise(below(60));
        const std::string location = noise(below(60));
        lines[9] = name;
        lines[10] = location;
        std::string door;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            door += lines[l] + eol;
            if (l == 10 && below(2) == 0) door += anyBytes(below(3000));  // read no further
        }
        const char taken = lines[0][3];
        cases.push_back({"generated " + std::to_string(i), door,
                         nodeRecord(name.substr(0, 35), static_cast<unsigned char>(taken - 48), rate,
                                    location.substr(0, 25), 1, 4)});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(at("DOOR.SYS"), c.door);
        const std::string before = anyBytes(1 + below(1000));
        writeBytes(at("USERON.BBS"), before);
        const unsigned node = 1 + below(20);
        runOk({"DOOR.SYS", "USERON.BBS", std::to_string(node), "1", "4"});

        const std::size_t offset = (node - 1) * slotSize;
        std::string expected = before;
        if (expected.size() < offset + slotSize) expected.resize(offset + slotSize, '\0');
        expected.replace(offset, slotSize, slotBytes(c.fields));
        const std::string after = readBytes(at("USERON.BBS"));
        ASSERT_EQ(after.size(), expected.size());
        EXPECT_EQ(escaped(after.substr(offset, slotSize)), escaped(expected.substr(offset, slotSize)));
        EXPECT_TRUE(after.substr(0, offset) == expected.substr(0, offset) &&
                    after.substr(offset + slotSize) == expected.substr(offset + slotSize))
            << "bytes outside the slot changed";
    }
}

}  // namespace
