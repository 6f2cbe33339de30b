/*
 * Exercises platform::File on real files named relative to the scratch folder: opening in each of
 * two modes, reading and writing at the current position or a given offset, closing and moving. A
 * test sets up a file, opens it through openFile, acts on the File, closes it, and then reads the
 * bytes back by a separate path, so what is checked is what reached the disk. Status comes back as
 * std::error_code. Steps that later ones depend on use ASSERT, so a test stops before it works on
 * a File that was never opened.
 */
#include "platform/host.h"

#include "in_scratch.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::OpenMode;
using platform_tests::InScratch;
using testing_support::readBytes;
using testing_support::setReadOnly;
using testing_support::writeBytes;

// ---- refusals -------------------------------------------------------------------------------------

class EveryMode : public InScratch, public ::testing::WithParamInterface<OpenMode> {};

// The lambda gives the readable end of the test name. It knows two modes, so a third one added to
// the values would also be called readWriteCreate, and GoogleTest requires the names to be unique.
INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, ::testing::Values(OpenMode::readDenyWrite, OpenMode::readWriteCreate),
                         [](const auto& c) { return std::string(c.param == OpenMode::readDenyWrite ? "readDenyWrite" : "readWriteCreate"); });

// POSIX lets a folder be opened for reading and answers EISDIR for writing, so one common answer
// for both modes has to come from the layer itself.
TEST_P(EveryMode, AFolderIsRefusedAsAccessDenied) {
    fs::create_directory("SUB");
    File f;
    EXPECT_EQ(platform::openFile("SUB", GetParam(), f), std::errc::permission_denied);
    EXPECT_FALSE(f.isOpen());
}

TEST_P(EveryMode, AReadOnlyFileIsOpenedOnlyForReading) {
    // The refusal is the layer's own: it holds when the tests run as root.
    writeBytes("MESSAGES.DAT", "old contents");
    // Set after the contents are written, since the file must have bytes that a wrong opening
    // could lose.
    setReadOnly("MESSAGES.DAT", true);
    const bool writing = GetParam() == OpenMode::readWriteCreate;
    File f;
    const std::error_code ec = platform::openFile("MESSAGES.DAT", GetParam(), f);
    if (writing) {
        EXPECT_EQ(ec, std::errc::permission_denied);
        EXPECT_FALSE(f.isOpen());
    } else {
        ASSERT_EQ(ec, std::error_code());
        EXPECT_EQ(platform_tests::readRest(f), "old contents");
        EXPECT_EQ(platform::closeFile(f), std::error_code());
    }
    // Checked in both modes: a refused opening must not have emptied the file first, nor have made
    // it writable to get its way.
    EXPECT_EQ(readBytes("MESSAGES.DAT"), "old contents");
    EXPECT_EQ(fs::status("MESSAGES.DAT").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(InScratch, OpeningAMissingFileForReadingFailsWithTheHostsError) {
    File f;
    EXPECT_EQ(platform::openFile("MISSING.DAT", OpenMode::readDenyWrite, f), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists("MISSING.DAT"));
    // The file may be created, but not the folder it would lie in.
    EXPECT_EQ(platform::openFile("NOWHERE/NEW.DAT", OpenMode::readWriteCreate, f), std::errc::no_such_file_or_directory);
}

// ---- creating, emptying, keeping ------------------------------------------------------------------

TEST_F(InScratch, ReadWriteCreateKeepsAnExistingFileAndWritesIntoItsMiddle) {
    writeBytes("USERON.BBS", std::string(10, 'a'));
    File f;
    ASSERT_EQ(platform::openFile("USERON.BBS", OpenMode::readWriteCreate, f), std::error_code());
    // Bytes 3 to 5 are replaced and the rest stays: "aaa", "XYZ", then the four 'a' from offset 6
    // on. An opening that emptied the file would leave zeros in front and nothing behind.
    ASSERT_EQ(platform::writeFileAt(f, 3, "XYZ"), std::error_code());
    ASSERT_EQ(platform::closeFile(f), std::error_code());
    EXPECT_EQ(readBytes("USERON.BBS"), "aaaXYZaaaa");
}

TEST_F(InScratch, ReadWriteCreateCreatesAMissingFileAsAnOrdinaryWritableFile) {
    File f;
    ASSERT_EQ(platform::openFile("NEW.DAT", OpenMode::readWriteCreate, f), std::error_code());
    ASSERT_EQ(platform::closeFile(f), std::error_code());
    ASSERT_TRUE(fs::is_regular_file("NEW.DAT"));
    EXPECT_EQ(fs::file_size("NEW.DAT"), 0u);
    // A new file without the owner's write permission would be refused at the next opening for
    // writing.
    EXPECT_NE(fs::status("NEW.DAT").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(InScratch, WriteFileAtBeyondTheEndLeavesAGapOfZeroBytes) {
    File f;
    ASSERT_EQ(platform::openFile("USERON.BBS", OpenMode::readWriteCreate, f), std::error_code());
    // The file is empty, so offsets 0 to 133 are never written and must read as zeros; the 67
    // bytes fill 134 to 200, which makes 201 in all.
    ASSERT_EQ(platform::writeFileAt(f, 134, std::string(67, 'R')), std::error_code());
    ASSERT_EQ(platform::closeFile(f), std::error_code());
    EXPECT_EQ(readBytes("USERON.BBS"), std::string(134, '\0') + std::string(67, 'R'));
}

// ---- reading, writing, positioning -------------------------------------------------------------------

TEST_F(InScratch, ReadWriteAndSeekWorkOnTheCurrentPosition) {
    File f;
    ASSERT_EQ(platform::openFile("MESSAGES.DAT", OpenMode::readWriteCreate, f), std::error_code());
    const std::string record(128, 'H');
    ASSERT_EQ(platform::writeFile(f, record), std::error_code());
    ASSERT_EQ(platform::writeFile(f, record), std::error_code());
    ASSERT_EQ(platform::seekFile(f, 128), std::error_code());
    ASSERT_EQ(platform::writeFile(f, "2nd"), std::error_code());
    // Two bytes before the overwritten place. The eight bytes read are offsets 126 to 133: "HH",
    // "2nd" from 128 to 130, then "HHH".
    ASSERT_EQ(platform::seekFile(f, 126), std::error_code());
    std::array<char, 8> buffer{};
    std::size_t got = 0;
    ASSERT_EQ(platform::readFile(f, buffer, got), std::error_code());
    EXPECT_EQ(std::string(buffer.data(), got), "HH2ndHHH");
    // Short only at the end of the file.
    ASSERT_EQ(platform::seekFile(f, 250), std::error_code());
    // The file is 256 bytes long, so 6 are left from offset 250. Reading again at the end gives 0
    // bytes and no error; a caller tells the end by the count.
    ASSERT_EQ(platform::readFile(f, buffer, got), std::error_code());
    EXPECT_EQ(got, 6u);
    ASSERT_EQ(platform::readFile(f, buffer, got), std::error_code());
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(platform::closeFile(f), std::error_code());
    EXPECT_EQ(readBytes("MESSAGES.DAT"), std::string(128, 'H') + "2nd" + std::string(125, 'H'));
}

TEST_F(InScratch, AReadOnlyOpenFileRefusesWrites) {
    writeBytes("DOOR.SYS", "COM1:\r\n");
    File f;
    ASSERT_EQ(platform::openFile("DOOR.SYS", OpenMode::readDenyWrite, f), std::error_code());
    // The refusal comes from the write, as the opening itself succeeded.
    EXPECT_EQ(platform::writeFile(f, "x"), std::errc::bad_file_descriptor);
    EXPECT_EQ(readBytes("DOOR.SYS"), "COM1:\r\n");
}

// ---- closing and ownership ---------------------------------------------------------------------------

TEST_F(InScratch, CloseFileLeavesTheFileClosedAndAClosedFileIsAnError) {
    File f;
    ASSERT_EQ(platform::openFile("A.DAT", OpenMode::readWriteCreate, f), std::error_code());
    ASSERT_EQ(platform::closeFile(f), std::error_code());
    EXPECT_FALSE(f.isOpen());
    // Closing twice is reported, not passed over as already done.
    EXPECT_EQ(platform::closeFile(f), std::errc::bad_file_descriptor);
    std::size_t got = 1;
    std::array<char, 4> buffer{};
    EXPECT_EQ(platform::readFile(f, buffer, got), std::errc::bad_file_descriptor);
    EXPECT_EQ(platform::writeFile(f, "x"), std::errc::bad_file_descriptor);
}

TEST_F(InScratch, AFileOwnsItsDescriptorUntilMovedOrClosed) {
    File a;
    ASSERT_EQ(platform::openFile("A.DAT", OpenMode::readWriteCreate, a), std::error_code());
    // Taken before the move, because the moved-from File no longer holds it.
    const std::intptr_t handle = a.nativeHandle();
    File b(std::move(a));
    EXPECT_FALSE(a.isOpen());  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_EQ(b.nativeHandle(), handle);
    {
        File c;
        c = std::move(b);
        EXPECT_EQ(c.nativeHandle(), handle);
    }
    // The destructor closed it.
    struct ::stat st {};
    // fstat fails on a descriptor number that is not open. Nothing may be opened between the end
    // of the block and this call, or the host could give the same number out again.
    EXPECT_NE(::fstat(static_cast<int>(handle), &st), 0);
}

}  // namespace
