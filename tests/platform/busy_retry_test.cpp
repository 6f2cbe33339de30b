// Files briefly in use: each open, create and delete of the layer that meets one waits and tries
// again, about one second in all, and the same entry each time; nothing else waits. The waits are
// counted by the stand-in system calls, never waited.
#include "platform/host.h"

#include "fake_syscalls.h"
#include "in_scratch.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fake_sys::Call;
using platform::File;
using platform::Folder;
using platform::OpenMode;
using platform::OutputMode;
using testing_support::readBytes;
using testing_support::writeBytes;

// std::error_code compares equal only when category and value both match, so the expected codes
// use the generic category with the bare errno.
std::error_code errnoCode(int err) { return {err, std::generic_category()}; }

constexpr std::array<std::string_view, 3> kPatterns = {"*.NDX", "MESSAGES.*", "BRINDLEX.TMP"};
bool everyName(std::string_view) { return true; }
constexpr platform::FolderNames kNames{kPatterns, everyName};

class BusyFiles : public platform_tests::InScratch {
protected:
    // The plans and counts are shared by the whole process. The first reset drops whatever an
    // earlier test left; the second drops the listing's own calls, so that a test counting openat
    // starts from zero. Each file holds its own name as content, so that the emptying of
    // MESSAGES.DAT can be seen.
    BusyFiles() {
        fake_sys::reset();
        for (const char* name : {"MESSAGES.TXT", "MESSAGES.DAT", "BRINDLEX.TMP", "007.NDX"}) writeBytes(name, name);
        // EXPECT and not ASSERT: a googletest ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(platform::openFolder("", kNames, dir_), std::error_code());
        fake_sys::reset();
    }
    // The body runs before dir_ and the base class are torn down, so no plan left over can reach
    // their cleaning up.
    ~BusyFiles() override { fake_sys::reset(); }

    // Listed before any failure is planned, so that a planned openat failure meets the operation
    // under test and not the listing.
    Folder dir_;
};

// One operation of the layer that touches one file: the call of the seam it makes, and what
// shows that it was done (nothing for an open for reading).
struct Operation {
    const char* what;
    Call call;
    std::function<std::error_code(Folder&)> run;
    // Empty when built from nullptr. Calling an empty std::function throws, so the tests ask
    // first.
    std::function<bool()> done;
};

// Turns a success that left no file open into EBADF, an error that no case plans, so the
// comparison with success fails. The File is passed by reference and looked at only after the
// open, an argument, has been evaluated.
std::error_code opened(std::error_code ec, File& f) {
    if (!ec && !f.isOpen()) return errnoCode(EBADF);
    return ec;
}

const Operation kOperations[] = {
    {"openInput", Call::openat,
     [](Folder& d) { File f; return opened(platform::openInput(d, platform::nameIn(d, "MESSAGES.TXT"), f), f); },
     nullptr},
    {"openOutput of an old file", Call::openat,
     [](Folder& d) { File f; return opened(platform::openOutput(d, platform::nameIn(d, "MESSAGES.DAT"), OutputMode::replace, f), f); },
     [] { return readBytes("MESSAGES.DAT").empty(); }},
    {"openOutput of a new file", Call::openat,
     [](Folder& d) { File f; return opened(platform::openOutput(d, platform::nameIn(d, "042.NDX"), OutputMode::replace, f), f); },
     [] { return fs::exists("042.NDX"); }},
    {"removeFile", Call::unlinkat, [](Folder& d) { return platform::removeFile(d, platform::nameIn(d, "BRINDLEX.TMP")); },
     [] { return !fs::exists("BRINDLEX.TMP"); }},
    {"removeOrdinary", Call::unlinkat, [](Folder& d) { return platform::removeOrdinary(d, platform::nameIn(d, "MESSAGES.DAT")); },
     [] { return !fs::exists("MESSAGES.DAT"); }},
    {"removeMatching", Call::unlinkat, [](Folder& d) { return platform::removeMatching(d, platform::nameIn(d, "*.NDX")); },
     [] { return !fs::exists("007.NDX"); }},
    {"openFile for reading", Call::open,
     [](Folder&) { File f; return opened(platform::openFile("MESSAGES.TXT", OpenMode::readDenyWrite, f), f); },
     nullptr},
    {"openFile creating", Call::open,
     [](Folder&) { File f; return opened(platform::openFile("USERON.BBS", OpenMode::readWriteCreate, f), f); },
     [] { return fs::exists("USERON.BBS"); }},
};

struct BusyCase {
    Operation op;
    int error;
};

// Found by googletest through the argument's namespace; names the operation and errno in a
// failure's output, where the cases are otherwise only numbered.
void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.op.what << " errno " << c.error; }

// Eight operations with two errors each give 16 cases, each with its own copy of the operation.
std::vector<BusyCase> busyCases() {
    std::vector<BusyCase> cases;
    for (const Operation& op : kOperations) {
        for (int error : {EBUSY, ETXTBSY}) cases.push_back({op, error});
    }
    return cases;
}

class FileInUse : public BusyFiles, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(FileInUse, OnceIsWaitedOut) {
    const BusyCase& c = GetParam();
    fake_sys::failCall(c.op.call, c.error);
    EXPECT_EQ(c.op.run(dir_), std::error_code());
    if (c.op.done) {
        EXPECT_TRUE(c.op.done());
    }
    // The first call fails as planned and the second passes through to the system, with one wait
    // between them.
    EXPECT_EQ(fake_sys::calls(c.op.call), 2);
    EXPECT_EQ(fake_sys::calls(Call::nanosleep), 1);
    EXPECT_GT(fake_sys::waitedMilliseconds(), 0);
    // The first wait is a short one: a file held for a moment costs at most 50 ms.
    EXPECT_LE(fake_sys::waitedMilliseconds(), 50);
}

TEST_P(FileInUse, LastingFailsWithItsErrorAfterAboutASecond) {
    const BusyCase& c = GetParam();
    fake_sys::failCall(c.op.call, c.error);
    // Extends the single planned failure to the later calls, so that no try succeeds and the layer
    // has to give up.
    fake_sys::failLastingly();
    EXPECT_EQ(c.op.run(dir_), errnoCode(c.error));
    const int waits = fake_sys::calls(Call::nanosleep);
    EXPECT_GE(waits, 3);
    // Waits lie only between tries, with none after the last: 3 waits would mean 4 calls.
    EXPECT_EQ(fake_sys::calls(c.op.call), waits + 1);
    EXPECT_GE(fake_sys::waitedMilliseconds(), 900);
    EXPECT_LE(fake_sys::waitedMilliseconds(), 1100);
    // Nothing of what the failing call was to do has been done.
    if (c.op.done) {
        EXPECT_FALSE(c.op.done());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FileInUse, ::testing::ValuesIn(busyCases()));

// No other failure waits, and no other call: a read, write or lookup that meets a busy file
// fails at once.
struct NotWaited {
    const char* what;
    Call call;
    int error;
    std::function<std::error_code(Folder&)> run;
};

class OtherFailures : public BusyFiles, public ::testing::WithParamInterface<NotWaited> {};

// Covers both halves of the rule: errors other than a busy file on the calls that do retry, and a
// busy file on calls that do not. The error must come back unchanged.
TEST_P(OtherFailures, AreNotWaitedFor) {
    const NotWaited& c = GetParam();
    fake_sys::failCall(c.call, c.error);
    EXPECT_EQ(c.run(dir_), errnoCode(c.error)) << c.what;
    EXPECT_EQ(fake_sys::calls(Call::nanosleep), 0) << c.what;
}

std::error_code readInput(Folder& d) {
    File f;
    if (auto ec = platform::openInput(d, platform::nameIn(d, "MESSAGES.TXT"), f)) return ec;
    std::array<char, 8> buffer{};
    std::size_t got = 0;
    return platform::readFile(f, buffer, got);
}

std::error_code writeOutput(Folder& d) {
    File f;
    if (auto ec = platform::openOutput(d, platform::nameIn(d, "MESSAGES.DAT"), OutputMode::replace, f)) return ec;
    return platform::writeFile(f, "bytes");
}

INSTANTIATE_TEST_SUITE_P(Table, OtherFailures, ::testing::Values(
    NotWaited{"an open refused", Call::openat, EACCES, [](Folder& d) { File f; return platform::openInput(d, platform::nameIn(d, "MESSAGES.TXT"), f); }},
    NotWaited{"an open of a broken disk", Call::openat, EIO, [](Folder& d) { File f; return platform::openInput(d, platform::nameIn(d, "MESSAGES.TXT"), f); }},
    NotWaited{"a create on a full disk", Call::openat, ENOSPC,
              [](Folder& d) { File f; return platform::openOutput(d, platform::nameIn(d, "042.NDX"), OutputMode::replace, f); }},
    NotWaited{"a delete refused", Call::unlinkat, EPERM, [](Folder& d) { return platform::removeFile(d, platform::nameIn(d, "BRINDLEX.TMP")); }},
    NotWaited{"a delete of a file gone", Call::unlinkat, ENOENT, [](Folder& d) { return platform::removeFile(d, platform::nameIn(d, "BRINDLEX.TMP")); }},
    NotWaited{"a read", Call::read, EBUSY, readInput},
    NotWaited{"a write", Call::write, EBUSY, writeOutput},
    NotWaited{"an emptying", Call::ftruncate, EBUSY, writeOutput},
    NotWaited{"a folder's listing", Call::readdir, EBUSY, [](Folder& d) { return platform::openFolder("", kNames, d); }},
    NotWaited{"a folder on the way", Call::openat, EBUSY,
              [](Folder&) { platform::Directory found; return platform::resolveDirectory("SUB", found); }}));

// ---- the hostile-folder rules hold through the tries ------------------------------------------------

TEST_F(BusyFiles, ATryAfterAWaitNeverFollowsALinkThatTookTheEntrysPlace) {
    const fs::path outside = root().parent_path() / (root().filename().string() + "-outside");
    writeBytes(outside, "outside");
    const auto linkInstead = [&](const char* name) {
        return [&outside, name] {
            fs::remove(name);
            fs::create_symlink(outside, name);
        };
    };

    File f;
    fake_sys::failCall(Call::openat, EBUSY);
    fake_sys::onNextWait(linkInstead("MESSAGES.TXT"));
    EXPECT_EQ(platform::openInput(dir_, platform::nameIn(dir_, "MESSAGES.TXT"), f), errnoCode(ENOENT));
    fake_sys::failCall(Call::openat, EBUSY);
    fake_sys::onNextWait(linkInstead("MESSAGES.DAT"));
    EXPECT_EQ(platform::openOutput(dir_, platform::nameIn(dir_, "MESSAGES.DAT"), OutputMode::replace, f),
              std::make_error_code(std::errc::permission_denied));
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(fake_sys::calls(Call::nanosleep), 2);
    EXPECT_EQ(readBytes(outside), "outside");
    fs::remove(outside);
}

TEST_F(BusyFiles, ATriedAgainDeleteDeletesTheEntryTheListingChose) {
    writeBytes("brindlex.tmp", "other spelling");
    writeBytes("bRINDLEX.TMP", "third spelling");
    Folder dir;
    ASSERT_EQ(platform::openFolder("", kNames, dir), std::error_code());
    fake_sys::failCall(Call::unlinkat, EBUSY);
    EXPECT_EQ(platform::removeFile(dir, platform::nameIn(dir, "BRINDLEX.TMP")), std::error_code());
    EXPECT_FALSE(fs::exists("BRINDLEX.TMP"));
    EXPECT_EQ(readBytes("brindlex.tmp"), "other spelling");
    EXPECT_EQ(readBytes("bRINDLEX.TMP"), "third spelling");
}

TEST_F(BusyFiles, AFileFoundGoneWhenItsDeleteIsTriedAgainIsDeleted) {
    // Whoever held it deleted it, or its deletion was pending: the delete has nothing left to do.
    // The try after the wait looks first, finds nothing, and deletes nothing.
    fake_sys::failCall(Call::unlinkat, EBUSY);
    fake_sys::failEveryCallAfterwards(ENOENT);
    EXPECT_EQ(platform::removeFile(dir_, platform::nameIn(dir_, "BRINDLEX.TMP")), std::error_code());
    EXPECT_EQ(fake_sys::calls(Call::unlinkat), 1);
    EXPECT_EQ(fake_sys::calls(Call::fstatat), 1);
    fake_sys::reset();
    EXPECT_FALSE(platform::findFirst(dir_, platform::nameIn(dir_, "BRINDLEX.TMP")));
}

// ---- what the waits may bring: every try is judged as the first ------------------------------------

enum class Swap { readOnlyFile, link, fifo, device, folder, socket, hardLink };

const char* nameOf(Swap s) {
    switch (s) {
    case Swap::readOnlyFile: return "a read-only file";
    case Swap::link: return "a link";
    case Swap::fifo: return "a FIFO";
    case Swap::device: return "a device";
    case Swap::folder: return "a folder";
    case Swap::socket: return "a socket";
    case Swap::hardLink: return "a hard link";
    }
    return "?";
}

constexpr const char* kSwapped = "swapped in";
constexpr const char* kOtherName = "OTHER.BIN";

// Puts `what` under `name` in place of the file there, as another process would during a wait.
void swapIn(Swap what, const fs::path& outside, const std::string& name) {
    fs::remove(name);
    switch (what) {
    case Swap::readOnlyFile:
        writeBytes(name, kSwapped);
        fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        break;
    case Swap::link: fs::create_symlink(outside, name); break;
    case Swap::fifo: ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); break;
    case Swap::device: ASSERT_EQ(::mknod(name.c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0); break;
    case Swap::folder: fs::create_directory(name); break;
    case Swap::socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        ::sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        break;
    }
    case Swap::hardLink:
        writeBytes(kOtherName, kSwapped);
        fs::create_hard_link(kOtherName, name);
        break;
    }
}

// A retried call and what it must do with each swap: succeed or not, and whether the swapped
// entry is still there afterwards with what it held.
struct RetriedCall {
    const char* what;
    Call call;
    std::string name;
    std::function<std::error_code(Folder&)> run;
    // What succeeds: for an open for reading, what is a regular file; for an output, a hard link
    // (written anew under the name); for a delete, every swap but a read-only file (the file to
    // delete is gone, and what came in its place is left alone), a hard link deleted.
    bool succeeds(Swap s) const {
        if (call == Call::openat && name == "MESSAGES.TXT") return s == Swap::readOnlyFile || s == Swap::hardLink;
        if (call == Call::openat) return s == Swap::hardLink;
        return s != Swap::readOnlyFile;
    }
};

const RetriedCall kRetriedCalls[] = {
    {"openInput", Call::openat, "MESSAGES.TXT",
     [](Folder& d) { File f; return opened(platform::openInput(d, platform::nameIn(d, "MESSAGES.TXT"), f), f); }},
    {"openOutput", Call::openat, "MESSAGES.DAT",
     [](Folder& d) { File f; return opened(platform::openOutput(d, platform::nameIn(d, "MESSAGES.DAT"), OutputMode::replace, f), f); }},
    {"removeFile", Call::unlinkat, "BRINDLEX.TMP", [](Folder& d) { return platform::removeFile(d, platform::nameIn(d, "BRINDLEX.TMP")); }},
    {"removeOrdinary", Call::unlinkat, "MESSAGES.DAT", [](Folder& d) { return platform::removeOrdinary(d, platform::nameIn(d, "MESSAGES.DAT")); }},
    {"removeMatching", Call::unlinkat, "007.NDX", [](Folder& d) { return platform::removeMatching(d, platform::nameIn(d, "*.NDX")); }},
};

struct SwapCase {
    RetriedCall call;
    Swap swap;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.call.what << " meeting " << nameOf(c.swap); }

std::vector<SwapCase> swapCases() {
    std::vector<SwapCase> cases;
    for (const RetriedCall& call : kRetriedCalls) {
        for (Swap s : {Swap::readOnlyFile, Swap::link, Swap::fifo, Swap::device, Swap::folder, Swap::socket, Swap::hardLink}) {
            cases.push_back({call, s});
        }
    }
    return cases;
}

class SwappedDuringTheWaits : public BusyFiles, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedDuringTheWaits, IsJudgedAsTheFirstTryWouldJudgeIt) {
    const SwapCase& c = GetParam();
    const fs::path outside = root().parent_path() / (root().filename().string() + "-outside");
    writeBytes(outside, "outside");
    bool swapped = false;
    fake_sys::failCall(c.call.call, EBUSY);
    fake_sys::onNextWait([&] {
        swapIn(c.swap, outside, c.call.name);
        swapped = true;
    });
    const std::error_code ec = c.call.run(dir_);
    const bool succeeded = !ec;
    fake_sys::reset();
    ASSERT_TRUE(swapped);
    EXPECT_EQ(succeeded, c.call.succeeds(c.swap)) << ec.message();
    EXPECT_EQ(readBytes(outside), "outside");
    std::error_code lookEc;
    const fs::file_status st = fs::symlink_status(c.call.name, lookEc);
    switch (c.swap) {
    case Swap::readOnlyFile: EXPECT_EQ(readBytes(c.call.name), kSwapped); break;
    case Swap::hardLink:
        // Deleted or written anew: the other name keeps its bytes either way.
        EXPECT_EQ(readBytes(kOtherName), kSwapped);
        if (c.call.call == Call::unlinkat) {
            EXPECT_FALSE(fs::exists(st));
        }
        break;
    case Swap::link: EXPECT_TRUE(fs::is_symlink(st)); break;
    case Swap::fifo: EXPECT_TRUE(fs::is_fifo(st)); break;
    case Swap::device: EXPECT_TRUE(fs::is_character_file(st)); break;
    case Swap::folder: EXPECT_TRUE(fs::is_directory(st)); break;
    case Swap::socket: EXPECT_TRUE(fs::is_socket(st)); break;
    }
    fs::remove(outside);
}

INSTANTIATE_TEST_SUITE_P(Table, SwappedDuringTheWaits, ::testing::ValuesIn(swapCases()));

TEST_F(BusyFiles, ATryAfterAWaitTakesTheExactSpellingThatAppearedMeanwhile) {
    // The first try would have chosen the exact spelling: so does the try after the wait.
    fs::remove("MESSAGES.DAT");
    writeBytes("messages.dat", "variant");
    Folder dir;
    ASSERT_EQ(platform::openFolder("", kNames, dir), std::error_code());
    fake_sys::reset();
    fake_sys::failCall(Call::openat, EBUSY);
    fake_sys::onNextWait([] { writeBytes("MESSAGES.DAT", "exact"); });
    File f;
    ASSERT_EQ(platform::openOutput(dir, platform::nameIn(dir, "MESSAGES.DAT"), OutputMode::replace, f), std::error_code());
    fake_sys::reset();
    ASSERT_EQ(platform::writeFile(f, "new"), std::error_code());
    ASSERT_EQ(platform::closeFile(f), std::error_code());
    EXPECT_EQ(readBytes("MESSAGES.DAT"), "new");
    EXPECT_EQ(readBytes("messages.dat"), "variant");
}

// ---- one budget of waits for the run ---------------------------------------------------------------

TEST_F(BusyFiles, TheWaitsOfARunAreBoundedOverAllItsCalls) {
    // Three files lastingly in use: the first two calls each wait their second in all, the third
    // finds the budget spent and fails at once; so do the calls after it.
    fake_sys::failCall(Call::unlinkat, EBUSY, 0, 1000);
    EXPECT_EQ(platform::removeFile(dir_, platform::nameIn(dir_, "BRINDLEX.TMP")), errnoCode(EBUSY));
    EXPECT_EQ(platform::removeOrdinary(dir_, platform::nameIn(dir_, "MESSAGES.DAT")), errnoCode(EBUSY));
    const long long afterTwo = fake_sys::waitedMilliseconds();
    EXPECT_EQ(afterTwo, 2000);
    const int waits = fake_sys::calls(Call::nanosleep);
    EXPECT_EQ(platform::removeMatching(dir_, platform::nameIn(dir_, "*.NDX")), errnoCode(EBUSY));
    EXPECT_EQ(fake_sys::calls(Call::nanosleep), waits);
    EXPECT_EQ(fake_sys::waitedMilliseconds(), 2000);
    EXPECT_TRUE(fs::exists("BRINDLEX.TMP") && fs::exists("MESSAGES.DAT") && fs::exists("007.NDX"));

    // A new folder opened is a new run, with a whole budget.
    Folder again;
    ASSERT_EQ(platform::openFolder("", kNames, again), std::error_code());
    fake_sys::reset();
    fake_sys::failCall(Call::unlinkat, EBUSY);
    EXPECT_EQ(platform::removeFile(again, platform::nameIn(again, "BRINDLEX.TMP")), std::error_code());
    EXPECT_EQ(fake_sys::calls(Call::nanosleep), 1);
}

}  // namespace
