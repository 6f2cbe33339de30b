// Files briefly in use: each open, create and delete of the layer that meets one waits and tries
// again, about one second in all, and the same entry each time; nothing else waits. The waits are
// counted by the stand-in system calls, never waited.
#include "platform/host.h"

#include "fake_syscalls.h"
#include "in_scratch.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

constexpr std::array<std::string_view, 3> kNames = {"*.NDX", "MESSAGES.*", "BRINDLEX.TMP"};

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

// The entries lean on the fixture's files: 042.NDX and USERON.BBS are absent at first, so their
// existence shows a creation, and 007.NDX is the one match of *.NDX, so removeMatching too makes a
// single delete and the call counts below hold for it.
const Operation kOperations[] = {
    {"openInput", Call::openat,
     [](Folder& d) { File f; return opened(platform::openInput(d, "MESSAGES.TXT", f), f); },
     nullptr},
    {"openOutput of an old file", Call::openat,
     [](Folder& d) { File f; return opened(platform::openOutput(d, "MESSAGES.DAT", OutputMode::replace, f), f); },
     [] { return readBytes("MESSAGES.DAT").empty(); }},
    {"openOutput of a new file", Call::openat,
     [](Folder& d) { File f; return opened(platform::openOutput(d, "042.NDX", OutputMode::replace, f), f); },
     [] { return fs::exists("042.NDX"); }},
    {"removeFile", Call::unlinkat, [](Folder& d) { return platform::removeFile(d, "BRINDLEX.TMP"); },
     [] { return !fs::exists("BRINDLEX.TMP"); }},
    {"removeOrdinary", Call::unlinkat, [](Folder& d) { return platform::removeOrdinary(d, "MESSAGES.DAT"); },
     [] { return !fs::exists("MESSAGES.DAT"); }},
    {"removeMatching", Call::unlinkat, [](Folder& d) { return platform::removeMatching(d, "*.NDX"); },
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
    if (auto ec = platform::openInput(d, "MESSAGES.TXT", f)) return ec;
    std::array<char, 8> buffer{};
    std::size_t got = 0;
    return platform::readFile(f, buffer, got);
}

// Serves two plans. A failing ftruncate is met inside openOutput, which empties the old file, and
// returns early; a failing write is met only after the open succeeded.
std::error_code writeOutput(Folder& d) {
    File f;
    if (auto ec = platform::openOutput(d, "MESSAGES.DAT", OutputMode::replace, f)) return ec;
    return platform::writeFile(f, "bytes");
}

INSTANTIATE_TEST_SUITE_P(Table, OtherFailures, ::testing::Values(
    NotWaited{"an open refused", Call::openat, EACCES, [](Folder& d) { File f; return platform::openInput(d, "MESSAGES.TXT", f); }},
    NotWaited{"an open of a broken disk", Call::openat, EIO, [](Folder& d) { File f; return platform::openInput(d, "MESSAGES.TXT", f); }},
    NotWaited{"a create on a full disk", Call::openat, ENOSPC,
              [](Folder& d) { File f; return platform::openOutput(d, "042.NDX", OutputMode::replace, f); }},
    NotWaited{"a delete refused", Call::unlinkat, EPERM, [](Folder& d) { return platform::removeFile(d, "BRINDLEX.TMP"); }},
    NotWaited{"a delete of a file gone", Call::unlinkat, ENOENT, [](Folder& d) { return platform::removeFile(d, "BRINDLEX.TMP"); }},
    NotWaited{"a read", Call::read, EBUSY, readInput},
    NotWaited{"a write", Call::write, EBUSY, writeOutput},
    NotWaited{"an emptying", Call::ftruncate, EBUSY, writeOutput},
    NotWaited{"a folder's listing", Call::readdir, EBUSY, [](Folder& d) { return platform::openFolder("", kNames, d); }},
    NotWaited{"a folder on the way", Call::openat, EBUSY,
              [](Folder&) { platform::Directory found; return platform::resolveDirectory("SUB", found); }}));

// ---- the hostile-folder rules hold through the tries ------------------------------------------------

TEST_F(BusyFiles, ATryAfterAWaitNeverFollowsALinkThatTookTheEntrysPlace) {
    // dir_ was listed while both names were plain files. They now become links to a real file
    // outside the folder, so a try that followed one would succeed, and the output would empty
    // that file.
    const fs::path outside = root().parent_path() / (root().filename().string() + "-outside");
    writeBytes(outside, "outside");
    fs::remove("MESSAGES.TXT");
    fs::create_symlink(outside, "MESSAGES.TXT");
    fs::remove("MESSAGES.DAT");
    fs::create_symlink(outside, "MESSAGES.DAT");

    File f;
    // Only the first openat fails, so it is the try after the wait that meets the link.
    fake_sys::failCall(Call::openat, EBUSY);
    EXPECT_EQ(platform::openInput(dir_, "MESSAGES.TXT", f), errnoCode(ENOENT));
    fake_sys::failCall(Call::openat, EBUSY);
    EXPECT_EQ(platform::openOutput(dir_, "MESSAGES.DAT", OutputMode::replace, f),
              std::make_error_code(std::errc::permission_denied));
    EXPECT_FALSE(f.isOpen());
    // One wait for each open: the refusal of the link itself is not waited for.
    EXPECT_EQ(fake_sys::calls(Call::nanosleep), 2);
    EXPECT_EQ(readBytes(outside), "outside");
    // Lies beside the scratch folder and not in it, so the test removes it itself.
    fs::remove(outside);
}

TEST_F(BusyFiles, ATriedAgainDeleteDeletesTheEntryTheListingChose) {
    writeBytes("brindlex.tmp", "other spelling");
    writeBytes("bRINDLEX.TMP", "third spelling");
    // A fresh listing, since dir_ was made before the two other spellings existed. With three
    // names differing only in case, the second try must still go to the exact entry.
    Folder dir;
    ASSERT_EQ(platform::openFolder("", kNames, dir), std::error_code());
    fake_sys::failCall(Call::unlinkat, EBUSY);
    EXPECT_EQ(platform::removeFile(dir, "BRINDLEX.TMP"), std::error_code());
    EXPECT_FALSE(fs::exists("BRINDLEX.TMP"));
    EXPECT_EQ(readBytes("brindlex.tmp"), "other spelling");
    EXPECT_EQ(readBytes("bRINDLEX.TMP"), "third spelling");
}

TEST_F(BusyFiles, AFileFoundGoneWhenItsDeleteIsTriedAgainIsDeleted) {
    // Whoever held it deleted it, or its deletion was pending: the delete has nothing left to do.
    fake_sys::failCall(Call::unlinkat, EBUSY);
    // The second unlinkat finds the file gone. After a busy try that counts as deleted, whereas
    // ENOENT at the first try is an error, as the table above has it.
    fake_sys::failEveryCallAfterwards(ENOENT);
    EXPECT_EQ(platform::removeFile(dir_, "BRINDLEX.TMP"), std::error_code());
    EXPECT_EQ(fake_sys::calls(Call::unlinkat), 2);
    fake_sys::reset();
    // Neither planned call reached the system, so the file is still on disk; not finding it shows
    // that the Folder itself has dropped the entry.
    EXPECT_FALSE(platform::findFirst(dir_, "BRINDLEX.TMP"));
}

}  // namespace
