// Failures of the host that a scratch folder cannot produce: a failed call is reported with its
// own errno, never taken for an answer.
#include "platform/host.h"

#include "fake_syscalls.h"
#include "in_scratch.h"
#include "support/scratch.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using fake_sys::Call;
using platform::Directory;
using platform::File;
using platform::Folder;
using platform::OpenMode;
using testing_support::readBytes;
using testing_support::writeBytes;

// Comparing two std::error_code values looks at the category as well as the number, so these tests
// hold the layer to reporting errno values in the generic category, not only to the right number.
std::error_code errnoCode(int err) { return {err, std::generic_category()}; }
using testing_support::errnoName;
// Serves only to label test cases: anything but readDenyWrite gets the second label, so a further
// mode used in the table would need its own branch here.
const char* modeName(OpenMode mode) { return mode == OpenMode::readDenyWrite ? "readDenyWrite" : "readWriteCreate"; }

// Clears the faults and call counts on both sides of a test. The destructor's reset runs before
// the scratch folder's own destructor, so a fault left armed by a test reaches neither that
// clean-up nor the next test.
class Faults : public platform_tests::InScratch {
protected:
    Faults() { fake_sys::reset(); }
    ~Faults() override { fake_sys::reset(); }
};

// ---- listings and lookups ---------------------------------------------------------------------------

constexpr std::array<std::string_view, 2> kPatterns = {"*.NDX", "MESSAGES.DAT"};
// Accepts whatever it is given, so with kNames the files matching the patterns are listed by name.
// The set built further down without such a predicate gives the other case, files that are only
// counted.
bool everyName(std::string_view) { return true; }
constexpr platform::FolderNames kNames{kPatterns, everyName};

// One way for a search to fail: the system call that is made to fail and the errno it gives, which
// is also the errno each search must hand back. The words in `what` only label the case.
struct SearchFault {
    const char* what;
    Call call;
    int error;
};

class FailingSearch : public Faults, public ::testing::WithParamInterface<SearchFault> {};

// Runs three kinds of search against the same fault: the listing of a folder, the lookup of a
// folder and the lookup of a file. A fault armed without further arguments is used up by one call,
// so it is armed again before each search; otherwise the second and third would simply succeed.
TEST_P(FailingSearch, IsAnErrorNotAnAnswer) {
    // Gives the searches something to meet: 007.NDX fits "*.NDX", and without a match there might
    // be no attributes to read and so no fstatat to fail. "pkt" differs from the "PKT" asked for
    // in case alone.
    writeBytes("007.NDX", "x");
    fs::create_directory("pkt");
    const SearchFault& c = GetParam();
    const std::error_code expected = errnoCode(c.error);

    // Listing the packet folder.
    fake_sys::failCall(c.call, c.error);
    Folder dir;
    EXPECT_EQ(platform::openFolder("", kNames, dir), expected) << c.what;
    EXPECT_TRUE(fs::exists("007.NDX"));

    // A case-insensitive lookup is a search too (the exact spelling "PKT" does not exist).
    fake_sys::failCall(c.call, c.error);
    Directory found;
    EXPECT_EQ(platform::resolveDirectory("PKT", found), expected) << c.what;
    fake_sys::failCall(c.call, c.error);
    std::string hostPath;
    // The name asked for is 007.ndx while the folder holds 007.NDX, so the exact spelling does not
    // settle it and the folder has to be read.
    EXPECT_EQ(platform::resolvePath("007.ndx", hostPath), expected) << c.what;
}

// Four rows share both their words and their call, so the errno in the generated name is what
// keeps them apart; gtest requires the names within a suite to be different.
INSTANTIATE_TEST_SUITE_P(Table, FailingSearch, ::testing::Values(
    SearchFault{"reading the folder", Call::readdir, EIO},
    SearchFault{"opening the folder", Call::openat, EMFILE},
    SearchFault{"opening the folder", Call::openat, ENFILE},
    SearchFault{"opening the folder", Call::openat, ENOMEM},
    SearchFault{"opening the folder", Call::openat, EACCES},
    SearchFault{"a stream on the folder", Call::fdopendir, ENOMEM},
    SearchFault{"closing the folder", Call::closedir, EIO},
    SearchFault{"the attributes of a match", Call::fstatat, EIO}),
                         [](const auto& c) { return testing_support::wordsName(c.param.what) + "_" + testing_support::caseName({fake_sys::nameOf(c.param.call), errnoName(c.param.error)}); });

TEST_F(Faults, FailingToReadAFolderDuringALookupIsNotAMissingFolder) {
    fs::create_directory("pkt");
    // The skip of 1 lets the first readdir through and fails the second, so the error strikes in
    // the middle of the reading. NONE really is absent, but a folder read halfway cannot prove
    // that, and the answer must be EIO, not a missing path.
    fake_sys::failCall(Call::readdir, EIO, 1);
    Directory dir;
    EXPECT_EQ(platform::resolveDirectory("\\NONE\\PKT", dir), errnoCode(EIO));
}

TEST_F(Faults, AnExactSpellingIsFoundWithoutReadingTheFolder) {
    fs::create_directory("pkt");
    writeBytes("pkt/DOOR.SYS", "x");
    // Armed for 100 calls from the first one on, so any reading of the folder would make the
    // lookup fail; the count of 0 at the end then shows that none was tried at all.
    fake_sys::failCall(Call::readdir, EIO, 0, 100);
    std::string hostPath;
    ASSERT_EQ(platform::resolvePath("pkt\\DOOR.SYS", hostPath), std::error_code());
    EXPECT_EQ(hostPath, "pkt/DOOR.SYS");
    EXPECT_EQ(fake_sys::calls(Call::readdir), 0);
}

TEST_F(Faults, AFailingDeletionStopsRemoveMatching) {
    for (const char* f : {"A.NDX", "B.NDX", "C.NDX"}) writeBytes(f, "x");
    Folder dir;
    ASSERT_EQ(platform::openFolder("", kNames, dir), std::error_code());
    // The second delete fails: the first file deleted stays deleted, the other two stay.
    fake_sys::failCall(Call::unlinkat, EROFS, 1);
    EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), errnoCode(EROFS));
    // Adds up the three results as 0 or 1. It asks how many files are left, not which, because the
    // order in which a folder lists its entries is not fixed.
    EXPECT_EQ(fs::exists("A.NDX") + fs::exists("B.NDX") + fs::exists("C.NDX"), 2);
}

// The files only counted at the listing are deleted by a second reading of the folder, whose
// failures are reported as the listing's are; a failing deletion stops it there.
TEST_F(Faults, TheSecondReadingOfRemoveMatchingReportsItsFailures) {
    // Without a predicate for single names the matching files are only counted at the listing, so
    // removeMatching has to read the folder again to learn what to delete.
    constexpr platform::FolderNames counted{kPatterns};
    const struct {
        Call call;
        int error;
        int skip;  // calls of the kind that pass first
    } cases[] = {{Call::openat, EMFILE, 0}, {Call::readdir, EIO, 3}, {Call::fstatat, EIO, 1}, {Call::closedir, EIO, 0}};
    // Each fault is armed after openFolder has succeeded, so it can only hit the second reading.
    // With a skip of 3 the fourth readdir fails, partway through the folder; with a skip of 1 the
    // second fstatat fails, after one file's attributes were read.
    for (const auto& c : cases) {
        // Written anew in each round, since the round before may have deleted some of them before
        // its fault struck.
        for (const char* f : {"A.NDX", "B.NDX", "C.NDX"}) writeBytes(f, "x");
        Folder dir;
        ASSERT_EQ(platform::openFolder("", counted, dir), std::error_code());
        fake_sys::failCall(c.call, c.error, c.skip);
        EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), errnoCode(c.error)) << static_cast<int>(c.call);
        fake_sys::reset();
    }
    for (const char* f : {"A.NDX", "B.NDX", "C.NDX"}) writeBytes(f, "x");
    Folder dir;
    ASSERT_EQ(platform::openFolder("", counted, dir), std::error_code());
    fake_sys::failCall(Call::unlinkat, EROFS, 1);
    EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), errnoCode(EROFS));
    int left = 0;
    for (const char* f : {"A.NDX", "B.NDX", "C.NDX"}) left += fs::exists(f) ? 1 : 0;
    EXPECT_EQ(left, 2);
}

// The second reading deletes every index named one by one that the run did not write, whichever
// reading first met it: one the first reading listed, and one made between the two readings
// (here as the second reading opens the folder). The one the run wrote stays.
TEST_F(Faults, TheSecondReadingDeletesEveryIndexTheRunDidNotWrite) {
    // Three kinds of old index: a numbered name, one in lower case and one that is not a number.
    // All fit "*.NDX" when case is ignored, and none was written by the run.
    for (const char* f : {"001.NDX", "002.ndx", "OTHER.NDX"}) writeBytes(f, "old");
    Folder dir;
    ASSERT_EQ(platform::openFolder("", kNames, dir), std::error_code());
    File written;
    ASSERT_EQ(platform::openOutput(dir, platform::nameIn(dir, "005.NDX"), platform::OutputMode::replace, written), std::error_code());
    ASSERT_EQ(platform::writeFile(written, "new"), std::error_code());
    ASSERT_EQ(platform::closeFile(written), std::error_code());
    fake_sys::reset();
    bool made = false;
    fake_sys::beforeCall(Call::fdopendir, 1, [&] {
        writeBytes("123.NDX", "made meanwhile");
        writeBytes("124.nDx", "made meanwhile");
        made = true;
    });
    EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), std::error_code());
    // Without this check the test could pass with the hook never called: the two late files would
    // not exist, and the folder would hold only 005.NDX all the same.
    EXPECT_TRUE(made);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(".")) left.insert(e.path().filename().string());
    // Compares the whole folder and not single names, so a leftover in any spelling shows up.
    EXPECT_EQ(left, (std::set<std::string>{"005.NDX"}));
    EXPECT_EQ(readBytes("005.NDX"), "new");
    // What the second reading deleted is no answer to a look-up any more; a file made later is
    // written under the name as asked.
    EXPECT_FALSE(platform::findFirst(dir, platform::nameIn(dir, "123.NDX")));
    EXPECT_EQ(platform::checkOutput(dir, platform::nameIn(dir, "124.NDX")), std::error_code());
}

TEST_F(Faults, AFailingOpenOrEmptyingOfAnOutputIsReported) {
    writeBytes("MESSAGES.DAT", "kept");
    Folder dir;
    ASSERT_EQ(platform::openFolder("", kNames, dir), std::error_code());
    File f;
    fake_sys::failCall(Call::openat, EMFILE);
    EXPECT_EQ(platform::openOutput(dir, platform::nameIn(dir, "MESSAGES.DAT"), platform::OutputMode::replace, f), errnoCode(EMFILE));
    // Opening and emptying are separate calls, so here the open succeeds and the emptying fails.
    // The file must then be closed again, with its old bytes intact.
    fake_sys::failCall(Call::ftruncate, EIO);
    EXPECT_EQ(platform::openOutput(dir, platform::nameIn(dir, "MESSAGES.DAT"), platform::OutputMode::replace, f), errnoCode(EIO));
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(readBytes("MESSAGES.DAT"), "kept");
    fake_sys::failCall(Call::openat, ENOSPC);
    EXPECT_EQ(platform::openOutput(dir, platform::nameIn(dir, "007.NDX"), platform::OutputMode::replace, f), errnoCode(ENOSPC));
    EXPECT_FALSE(fs::exists("007.NDX"));
}

// ---- opening ------------------------------------------------------------------------------------------

struct OpenFault {
    Call call;
    int error;
    OpenMode mode;
};

// Covers both stages of an open: the open call itself, and the fstat made on the descriptor it
// returned.
class FailingOpen : public Faults, public ::testing::WithParamInterface<OpenFault> {};

// In the fstat rows the open has already succeeded, so the layer holds a descriptor when the error
// arrives and must still hand back a closed File. The bytes are compared because readWriteCreate
// must not empty a file that exists.
TEST_P(FailingOpen, ReportsTheHostsErrorAndHoldsNothingOpen) {
    writeBytes("MESSAGES.DAT", "kept");
    fake_sys::failCall(GetParam().call, GetParam().error);
    File f;
    EXPECT_EQ(platform::openFile("MESSAGES.DAT", GetParam().mode, f), errnoCode(GetParam().error));
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(readBytes("MESSAGES.DAT"), "kept");
}

// The mode is part of the name because fstat with EIO appears once for each mode.
INSTANTIATE_TEST_SUITE_P(Table, FailingOpen, ::testing::Values(
    OpenFault{Call::open, EMFILE, OpenMode::readDenyWrite},
    OpenFault{Call::open, ENFILE, OpenMode::readDenyWrite},
    OpenFault{Call::open, ENOMEM, OpenMode::readWriteCreate},
    OpenFault{Call::open, EROFS, OpenMode::readWriteCreate},
    OpenFault{Call::open, EIO, OpenMode::readDenyWrite},
    OpenFault{Call::fstat, EIO, OpenMode::readDenyWrite},
    OpenFault{Call::fstat, EIO, OpenMode::readWriteCreate}),
                         [](const auto& c) { return testing_support::caseName({fake_sys::nameOf(c.param.call), errnoName(c.param.error), modeName(c.param.mode)}); });

TEST_F(Faults, AFailedOpenOfANewFileCreatesNothing) {
    fake_sys::failCall(Call::open, ENOSPC);
    File f;
    EXPECT_EQ(platform::openFile("NEW.DAT", OpenMode::readWriteCreate, f), errnoCode(ENOSPC));
    EXPECT_FALSE(fs::exists("NEW.DAT"));
}

// ---- transfers ------------------------------------------------------------------------------------------

class Transfers : public Faults {
protected:
    // Runs after the reset in Faults, so OUT.DAT is opened with no fault armed. It uses EXPECT
    // because gtest's ASSERT macros cannot be used in a constructor.
    Transfers() { EXPECT_EQ(platform::openFile("OUT.DAT", OpenMode::readWriteCreate, f_), std::error_code()); }
    File f_;
};

// At most 3 bytes move per call, so 20 bytes take at least seven writes, with two interruptions
// after the first. An interrupted call must be repeated from where the transfer stood, neither
// dropping nor doubling bytes.
TEST_F(Transfers, PartialAndInterruptedWritesAndReadsAreCompleted) {
    const std::string bytes = "0123456789abcdefghij";
    fake_sys::limitTransfer(3);
    fake_sys::failCall(Call::write, EINTR, 1, 2);
    ASSERT_EQ(platform::writeFile(f_, bytes), std::error_code());
    // Two calls pass and write "VWXYZv" at 5 to 10; the third is interrupted, and the rest must go
    // on at offset 11. The ten bytes replace "56789abcde", which leaves "01234" before them and
    // "fghij" after them.
    fake_sys::failCall(Call::pwrite, EINTR, 2);
    ASSERT_EQ(platform::writeFileAt(f_, 5, "VWXYZvwxyz"), std::error_code());
    ASSERT_EQ(platform::seekFile(f_, 0), std::error_code());
    fake_sys::failCall(Call::read, EINTR, 1, 3);
    // Larger than the 20 bytes in the file, so the read has to go on through short and interrupted
    // calls until the end of the file, and `got` tells how much of the buffer counts.
    std::array<char, 32> buffer{};
    std::size_t got = 0;
    ASSERT_EQ(platform::readFile(f_, buffer, got), std::error_code());
    EXPECT_EQ(std::string(buffer.data(), got), "01234VWXYZvwxyzfghij");
    fake_sys::limitTransfer(0);
    ASSERT_EQ(platform::closeFile(f_), std::error_code());
    EXPECT_EQ(readBytes("OUT.DAT"), "01234VWXYZvwxyzfghij");
}

struct WriteFault {
    Call call;
    int error;     // 0: the call writes nothing
    // Differs from `error` only in the rows with 0: a write that takes no bytes sets no errno of
    // its own and is reported as ENOSPC.
    int expected;
};

class FailingWrite : public Transfers, public ::testing::WithParamInterface<WriteFault> {};

// With 4 bytes per call and a skip of 1, "0123" is written and the second call fails. A transfer
// that has partly succeeded must still return the error. For a call that writes nothing, merely
// trying again could go on forever.
TEST_P(FailingWrite, IsReportedWithItsErrno) {
    fake_sys::limitTransfer(4);
    fake_sys::failCall(GetParam().call, GetParam().error, 1);
    const std::error_code ec = GetParam().call == Call::write ? platform::writeFile(f_, "0123456789")
                                                              : platform::writeFileAt(f_, 0, "0123456789");
    EXPECT_EQ(ec, errnoCode(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, FailingWrite, ::testing::Values(
    WriteFault{Call::write, 0, ENOSPC},
    WriteFault{Call::write, ENOSPC, ENOSPC},
    WriteFault{Call::write, EDQUOT, EDQUOT},
    WriteFault{Call::write, EIO, EIO},
    WriteFault{Call::pwrite, 0, ENOSPC},
    WriteFault{Call::pwrite, EDQUOT, EDQUOT},
    WriteFault{Call::pwrite, EFBIG, EFBIG}),
                         [](const auto& c) { return testing_support::caseName({fake_sys::nameOf(c.param.call), c.param.error == 0 ? "nothingWritten" : errnoName(c.param.error)}); });

TEST_F(Transfers, AFailedReadIsReported) {
    fake_sys::failCall(Call::read, EIO);
    std::array<char, 4> buffer{};
    // Starts at 9 so that the 0 expected below can only come from readFile setting it on failure.
    std::size_t got = 9;
    EXPECT_EQ(platform::readFile(f_, buffer, got), errnoCode(EIO));
    EXPECT_EQ(got, 0u);
}

TEST_F(Transfers, AFailedSeekIsReported) {
    fake_sys::failCall(Call::lseek, EINVAL);
    EXPECT_EQ(platform::seekFile(f_, 10), errnoCode(EINVAL));
}

// ---- closing ----------------------------------------------------------------------------------------------

class FailingClose : public Transfers, public ::testing::WithParamInterface<int> {};

// EINTR is among the values on purpose: Linux has released the descriptor even then, and a second
// close could hit another file that was given the same number meanwhile. Hence one call, and a
// File that counts as closed whatever the error.
TEST_P(FailingClose, IsReportedAndTheFileIsClosedOnce) {
    ASSERT_EQ(platform::writeFile(f_, "data"), std::error_code());
    fake_sys::failCall(Call::close, GetParam());
    EXPECT_EQ(platform::closeFile(f_), errnoCode(GetParam()));
    EXPECT_FALSE(f_.isOpen());
    EXPECT_EQ(fake_sys::calls(Call::close), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, FailingClose, ::testing::Values(EIO, ENOSPC, EDQUOT, EINTR),
                         [](const auto& c) { return errnoName(c.param); });

TEST_F(Transfers, TheDestructorClosesSilently) {
    // A destructor has no way to return the error, so the failure is dropped and the close is not
    // repeated. The inner braces end the life of the moved File within the test, so its close is
    // counted before the check.
    fake_sys::failCall(Call::close, EIO);
    { File moved(std::move(f_)); }
    EXPECT_EQ(fake_sys::calls(Call::close), 1);
}

}  // namespace
