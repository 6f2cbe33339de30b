// The Windows executables under Wine: drive letters and backslash paths, the raw command tail,
// the DOS attributes that Windows keeps (Wine keeps them in the user.DOSATTRIB attribute of the
// Linux file), and what qwklist.exe opens of a hostile folder.
#include "support/hostile_entry.h"
#include "support/run.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::readBytes;
using testing_support::RunResult;
using testing_support::writeBytes;

using testing_support::underLauncher;

// Wine's drive Z: is the root of the Linux tree.
std::string windowsPath(const fs::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// A drive letter that the Wine prefix does not map, with its colon.
std::string missingDrive() {
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    const fs::path devices = prefix != nullptr ? fs::path(prefix) / "dosdevices"
                                               : fs::path(home != nullptr ? home : "/") / ".wine" / "dosdevices";
    for (char letter = 'q'; letter <= 'y'; ++letter) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(devices / std::string{letter, ':'}, ec))) {
            return std::string{static_cast<char>(letter - 'a' + 'A'), ':'};
        }
    }
    return "Q:";
}

// Sets the DOS attributes of a file as Wine stores them; false when the file system cannot.
bool setDosAttributes(const fs::path& file, unsigned attributes) {
    const std::string value = "0x" + std::to_string(attributes);
    return setxattr(file.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class UnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!underLauncher()) GTEST_SKIP() << "runs the Windows executables under TEST_LAUNCHER";
    }
    testing_support::ScratchDir scratch;
};

class WindowsBrindlex : public UnderWine {
protected:
    void SetUp() override {
        UnderWine::SetUp();
        fs::create_directory(pkt);
        writeBytes(pkt / "MESSAGES.TXT", "");
    }
    RunResult run(const std::vector<std::string>& args) {
        return testing_support::runProgram(testing_support::programFromEnv("BRINDLEX_EXE"), args, scratch.path());
    }
    fs::path pkt = scratch / "PKT";
};

TEST_F(WindowsBrindlex, DriveLettersBackslashesAndTheRawTail) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"D", windowsPath(pkt)}, 0},
        {{"d", windowsPath(scratch.path()) + "\\pkt\\"}, 0},
        {{"D", windowsPath(scratch / "NOSUCH")}, 76},
        {{"D", missingDrive() + "\\PKT"}, 68},
        // Wine quotes an argument that holds a blank; the quote reaches the tail and so the
        // folder text, as it would under DOS.
        {{"D", "P KT"}, 64},
        // The device form of a path names the system's devices, not a folder of DOS's.
        {{"D", "\\\\.\\" + windowsPath(pkt)}, 76},
        {{"D", "\\\\.\\" + windowsPath(scratch / "NOSUCH")}, 76},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        fs::remove(pkt / "MESSAGES.DAT");
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(fs::exists(pkt / "MESSAGES.DAT"), c.status == 0) << shown;
    }
}

TEST_F(WindowsBrindlex, IndexDeletionSeesOnlyOrdinaryFiles) {
    for (const char* name : {"001.NDX", "HIDDEN.NDX", "SYSTEM.NDX", "007.NDX.BAK"}) writeBytes(pkt / name, "x");
    fs::create_directory(pkt / "DIR.NDX");
    if (!setDosAttributes(pkt / "HIDDEN.NDX", 2) || !setDosAttributes(pkt / "SYSTEM.NDX", 4)) {
        GTEST_SKIP() << "this file system keeps no user.DOSATTRIB attribute";
    }
    EXPECT_EQ(run({"D", "PKT"}).status, 0);
    EXPECT_EQ(namesIn(pkt), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "HIDDEN.NDX", "SYSTEM.NDX",
                                                   "007.NDX.BAK", "DIR.NDX"}));

    // A read-only index stops the run with 75 and stays.
    writeBytes(pkt / "002.NDX", "x");
    testing_support::setReadOnly(pkt / "002.NDX", true);
    EXPECT_EQ(run({"D", "PKT"}).status, 75);
    EXPECT_EQ(readBytes(pkt / "002.NDX"), "x");

    // A hidden MESSAGES.DAT is no MESSAGES.DAT for extract mode.
    testing_support::setReadOnly(pkt / "002.NDX", false);
    fs::remove(pkt / "002.NDX");
    ASSERT_TRUE(setDosAttributes(pkt / "MESSAGES.DAT", 2));
    EXPECT_EQ(run({"X", "PKT"}).status, 53);
}

// The processor time of the children this test has waited for, in seconds: a run's own cost,
// whatever else the machine runs meanwhile (Wine does a program's file work in its process).
double childSeconds() {
    rusage used{};
    getrusage(RUSAGE_CHILDREN, &used);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(used.ru_utime) + seconds(used.ru_stime);
}

// On a local folder, a delete reported done is done: deleting old indexes costs the same per
// file however many there are (a look-up of each name after its delete would read the whole
// folder under Wine each time). Eight times the files may take at most twelve times the
// processor time; with the look-up after each delete, 16,000 took some twenty times what 2,000
// took.
TEST_F(WindowsBrindlex, DeletingOldIndexesStaysLinear) {
    const auto timeWith = [&](int count) {
        fs::remove_all(pkt);
        fs::create_directory(pkt);
        writeBytes(pkt / "MESSAGES.TXT", "");
        for (int i = 0; i < count; ++i) writeBytes(pkt / (std::to_string(1000 + i) + ".NDX"), "");
        const double start = childSeconds();
        const RunResult r = run({"D", windowsPath(pkt)});
        const double took = childSeconds() - start;
        EXPECT_EQ(r.status, 0) << count;
        EXPECT_EQ(namesIn(pkt), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"})) << count;
        return took;
    };
    (void)timeWith(250);  // Wine's start-up, paid once
    const double few = timeWith(2000);
    const double many = timeWith(16000);
    EXPECT_LT(many, 12 * few) << few << " s for 2,000, " << many << " s for 16,000";
}

// Files named like the devices that Win32 reserves (made on another system, or by a caller's
// upload): each is a file of the packet folder like any other, never the device.
TEST_F(WindowsBrindlex, FilesNamedLikeDevicesAreFiles) {
    const std::vector<std::string> devices = {"CON.NDX", "NUL.NDX", "COM1.NDX", "PRN.NDX", "aux.ndx", "Lpt1.Ndx"};
    for (const std::string& name : devices) writeBytes(pkt / name, "device name " + name);
    writeBytes(pkt / "CON", "not an index");
    writeBytes(pkt / "MESSAGES.TXT", "0\r\n1\r\nALL\r\nSYSOP\r\nHello\r\n03-14-93 01:05 pm\r\n0\r\n1\r\nHi\r\n");

    // Build mode deletes the old indexes, these among them, and builds the packet.
    const RunResult built = run({"D", windowsPath(pkt)});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(namesIn(pkt), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "000.NDX", "CON"}));
    EXPECT_EQ(readBytes(pkt / "CON"), "not an index");
    EXPECT_EQ(fs::file_size(pkt / "000.NDX"), 5u);

    // The same from the packet folder itself, named by a relative path.
    for (const std::string& name : devices) writeBytes(pkt / name, "device name " + name);
    const RunResult relative = testing_support::runProgram(testing_support::programFromEnv("BRINDLEX_EXE"), {"D", "."}, pkt);
    EXPECT_EQ(relative.status, 0) << relative.err;
    EXPECT_EQ(namesIn(pkt), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "000.NDX", "CON"}));

    // Extract mode reads a MESSAGES.DAT and writes MESSAGES.TXT beside files named like devices.
    for (const std::string& name : devices) writeBytes(pkt / name, "device name " + name);
    const RunResult extracted = run({"X", windowsPath(pkt)});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    for (const std::string& name : devices) EXPECT_EQ(readBytes(pkt / name), "device name " + name) << name;
    EXPECT_FALSE(fs::exists(pkt / "BRINDLEX.TMP"));
}

// The program that runs another while it holds a file sharing nothing (hold_file.cpp), by its
// Windows path; empty when run-under-wine.sh has not built it.
std::string holdFileProgram() {
    const char* program = std::getenv("HOLD_FILE_EXE");
    return program == nullptr ? std::string() : std::string(program);
}

// A file that another program holds, sharing nothing, for a moment while the run comes to it:
// the delete or open is tried again and the run ends as a run that met no such file, byte for
// byte. The holder lets the file go 50 ms after the run has made the file it makes just before
// (MESSAGES.DAT before the old indexes are deleted; MESSAGES.TXT before MESSAGES.DAT is read).
TEST_F(WindowsBrindlex, AFileInUseForAMomentIsWaitedFor) {
    const std::string holder = holdFileProgram();
    if (holder.empty()) GTEST_SKIP() << "HOLD_FILE_EXE is not set";
    const std::string brindlex = testing_support::programFromEnv("BRINDLEX_EXE");
    const fs::path clean = scratch / "CLEAN";
    fs::create_directory(clean);
    for (const fs::path& folder : {pkt, clean}) {
        writeBytes(folder / "MESSAGES.TXT", "0\r\n1\r\nALL\r\nSYSOP\r\nHello\r\n03-14-93 01:05 pm\r\n0\r\n1\r\nHi\r\n");
    }
    ASSERT_EQ(run({"D", windowsPath(clean)}).status, 0);

    writeBytes(pkt / "001.NDX", "an old index");
    const RunResult built = testing_support::runProgram(
        holder, {"-release-once", windowsPath(pkt / "MESSAGES.DAT"), windowsPath(pkt / "001.NDX"), brindlex, "D", windowsPath(pkt)},
        scratch.path());
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(namesIn(pkt), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "000.NDX"}));
    EXPECT_EQ(readBytes(pkt / "MESSAGES.DAT"), readBytes(clean / "MESSAGES.DAT"));
    EXPECT_EQ(readBytes(pkt / "000.NDX"), readBytes(clean / "000.NDX"));

    fs::remove(clean / "MESSAGES.TXT");
    ASSERT_EQ(run({"X", windowsPath(clean)}).status, 0);
    fs::remove(pkt / "MESSAGES.TXT");
    const RunResult extracted = testing_support::runProgram(
        holder, {"-release-once", windowsPath(pkt / "MESSAGES.TXT"), windowsPath(pkt / "MESSAGES.DAT"), brindlex, "X", windowsPath(pkt)},
        scratch.path());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(readBytes(pkt / "MESSAGES.TXT"), readBytes(clean / "MESSAGES.TXT"));
    EXPECT_FALSE(fs::exists(pkt / "BRINDLEX.TMP"));
}

// A file that another program holds, sharing nothing, through the whole run: the delete or open
// that meets it is tried again for about a second, then the run ends as it always has, 70, and
// the file is left as it was.
TEST_F(WindowsBrindlex, AFileHeldThroughTheRunEndsItWithPermissionDenied) {
    const std::string holder = holdFileProgram();
    if (holder.empty()) GTEST_SKIP() << "HOLD_FILE_EXE is not set";
    const std::string brindlex = testing_support::programFromEnv("BRINDLEX_EXE");
    writeBytes(pkt / "MESSAGES.TXT", "0\r\n1\r\nALL\r\nSYSOP\r\nHello\r\n03-14-93 01:05 pm\r\n0\r\n1\r\nHi\r\n");
    writeBytes(pkt / "001.NDX", "an old index");
    for (const char* held : {"001.NDX", "MESSAGES.TXT"}) {
        const RunResult r =
            testing_support::runProgram(holder, {windowsPath(pkt / held), brindlex, "D", windowsPath(pkt)}, scratch.path());
        EXPECT_EQ(r.status, 70) << held << ": " << r.err;
        EXPECT_EQ(readBytes(pkt / "001.NDX"), "an old index") << held;
    }
}

class WindowsTavorn : public UnderWine {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return testing_support::runProgram(program, args, scratch.path());
    }
    // Under Wine the invocation name is the program's Windows path, as TAVORN_EXE gives it.
    std::string program = testing_support::programFromEnv("TAVORN_EXE");
};

TEST_F(WindowsTavorn, DriveLettersAndBackslashPaths) {
    std::string door;
    for (int line = 1; line <= 11; ++line) door += "LINE " + std::to_string(line) + "\r\n";
    writeBytes(scratch / "DOOR.SYS", door);

    const RunResult ok = run({windowsPath(scratch / "DOOR.SYS"), windowsPath(scratch / "USERON.BBS"), "1", "0", "0"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(fs::file_size(scratch / "USERON.BBS"), 67u);
    fs::remove(scratch / "USERON.BBS");

    const std::string bad = missingDrive() + "\\DOOR.SYS";
    const std::string noDevice = std::make_error_code(std::errc::no_such_device).message();
    for (const std::vector<std::string>& args : {std::vector<std::string>{bad, "USERON.BBS", "1", "0", "0"},
                                                 std::vector<std::string>{"DOOR.SYS", bad, "1", "0", "0"}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err, program + ": unable to open " + bad + "\ntavorn: " + noDevice + "\n");
        EXPECT_FALSE(fs::exists(scratch / "USERON.BBS"));
    }
}

// USERON.BBS held by another program, sharing nothing, through the whole run: after about a
// second of tries, "unable to open" with the system's description, status 2, and not a byte of
// USERON.BBS changed.
TEST_F(WindowsTavorn, AUseronBbsHeldThroughTheRunIsReported) {
    const std::string holder = holdFileProgram();
    if (holder.empty()) GTEST_SKIP() << "HOLD_FILE_EXE is not set";
    std::string door;
    for (int line = 1; line <= 11; ++line) door += "LINE " + std::to_string(line) + "\r\n";
    writeBytes(scratch / "DOOR.SYS", door);
    const std::string slots(2 * 67, 'x');
    writeBytes(scratch / "USERON.BBS", slots);
    const std::string useron = windowsPath(scratch / "USERON.BBS");
    const RunResult r = testing_support::runProgram(
        holder, {useron, program, windowsPath(scratch / "DOOR.SYS"), useron, "2", "0", "3"}, scratch.path());
    EXPECT_EQ(r.status, 2);
    std::string err = r.err;
    err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_EQ(err, program + ": unable to open " + useron + "\ntavorn: " + denied + "\n");
    EXPECT_EQ(readBytes(scratch / "USERON.BBS"), slots);
}

}  // namespace

class WindowsQwklist : public UnderWine {
protected:
    void SetUp() override {
        UnderWine::SetUp();
        if (std::getenv("QWKLIST_EXE") == nullptr) GTEST_SKIP() << "QWKLIST_EXE is not set";
    }
    // A run that waited on a FIFO would end only at the time limit.
    RunResult run(const std::vector<std::string>& args) {
        return testing_support::runProgram(testing_support::programFromEnv("QWKLIST_EXE"), args, scratch.path(), {},
                                           std::chrono::seconds(30));
    }
};

// A caller's upload unpacked on the board's disk, listed by qwklist.exe: files named like devices
// are the files they are, and a FIFO, a folder and links to a folder and to a device are named,
// never read, nothing waited for (Wine shows a link to a file as that file, so none is made here).
TEST_F(WindowsQwklist, AHostileFolderIsListedAsOnLinux) {
    const fs::path up = scratch / "UP";
    fs::create_directories(up / "DOOR.ID");
    fs::create_directory(scratch / "OUTSIDE");
    writeBytes(scratch / "OUTSIDE" / "MESSAGES.DAT", std::string("OUTSIDE").append(121, ' '));
    writeBytes(up / "AUX.DAT", std::string("MYBBS").append(123, ' '));
    writeBytes(up / "CON.TXT", "con\r\n");
    writeBytes(up / "NUL.NDX", std::string("\x00\x00\x00\x82\x07", 5));
    ASSERT_FALSE(testing_support::makeEntry(up / "000.NDX", testing_support::Hostile::fifo));
    ASSERT_FALSE(testing_support::makeEntry(up / "DEV.TXT", testing_support::Hostile::symlink, "/dev/null"));
    ASSERT_FALSE(testing_support::makeEntry(up / "OUT.MSG", testing_support::Hostile::symlink, "../OUTSIDE"));

    const RunResult r = run({windowsPath(up)});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "== AUX.DAT: 128 bytes, 1 records\n  #1 packet: MYBBS\n"
              "== OUT.MSG: not an ordinary file, not read\n"
              "== 000.NDX: not an ordinary file, not read\n"
              "== CON.TXT: 5 bytes\n  (CR LF shown as $)\n  con$\n"
              "== DEV.TXT: not an ordinary file, not read\n"
              "== DOOR.ID: not an ordinary file, not read\n"
              "== NUL.NDX: 5 bytes, 1 entries\n  record 2 conference byte 7\n");
}

// Named on the command line: a FIFO, a link to one and the device NUL are refused without a wait,
// the files after them still listed.
TEST_F(WindowsQwklist, AFifoOrADeviceNamedIsRefusedWithoutWaiting) {
    ASSERT_FALSE(testing_support::makeEntry(scratch / "W.NDX", testing_support::Hostile::fifo));
    ASSERT_FALSE(testing_support::makeEntry(scratch / "L.NDX", testing_support::Hostile::symlink, "W.NDX"));
    writeBytes(scratch / "DOOR.ID", "QWK\r\n");
    const RunResult r = run({"W.NDX", windowsPath(scratch / "L.NDX"), "NUL", "DOOR.ID"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "== DOOR.ID: 5 bytes\n  (CR LF shown as $)\n  QWK$\n");
    EXPECT_EQ(r.err, "qwklist: W.NDX: not an ordinary file, not read\n"
                     "qwklist: " + windowsPath(scratch / "L.NDX") + ": not an ordinary file, not read\n"
                     "qwklist: NUL: not an ordinary file, not read\n");
}
