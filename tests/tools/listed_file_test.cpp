// qwklist's opens (tools/listed_file.h): what stands under a name when it is opened is what is
// judged, whatever stood there when the folder was read; nothing but an ordinary file is kept
// open, a link in a folder is never followed, and no open waits (a FIFO without a writer would
// hold an open that waits for ever: the harness's timeout ends such a run as a failure).
#include "tools/listed_file.h"

#include "support/hostile_entry.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qwk_listing::Found;
using qwk_listing::ListedFile;
using qwk_listing::ListedFolder;
using testing_support::Hostile;
using testing_support::makeEntry;
using testing_support::ScratchDir;
using testing_support::writeBytes;

std::string readAll(ListedFile& file) {
    std::string bytes;
    char block[7];
    for (;;) {
        const std::ptrdiff_t got = file.read(block, sizeof block);
        if (got <= 0) {
            EXPECT_EQ(got, 0) << "a read failed";
            return bytes;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

// A FIFO with bytes waiting in it from a writer that keeps it open: whoever reads it takes them,
// and a reader that waits for more waits for ever. The test's own ends are non-blocking.
class FifoWithBytes {
public:
    explicit FifoWithBytes(const fs::path& at) {
        EXPECT_FALSE(makeEntry(at, Hostile::fifo));
        reader_ = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_ = ::open(at.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader_, 0);
        EXPECT_GE(writer_, 0);
        EXPECT_EQ(::write(writer_, "waiting", 7), 7);
    }
    ~FifoWithBytes() {
        if (reader_ >= 0) ::close(reader_);
        if (writer_ >= 0) ::close(writer_);
    }
    FifoWithBytes(const FifoWithBytes&) = delete;
    FifoWithBytes& operator=(const FifoWithBytes&) = delete;

    // What is still waiting in it.
    std::string left() const {
        char buffer[16];
        const ssize_t got = ::read(reader_, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

private:
    int reader_ = -1;
    int writer_ = -1;
};

// Makes the entry `at` of `kind`, a link leading to `target` (absolute, or in `scratch`); the
// system's error when it cannot (a device node takes root).
std::error_code makeIn(const ScratchDir& scratch, const fs::path& at, Hostile kind, const char* target) {
    return makeEntry(at, kind, fs::path(target).is_absolute() ? fs::path(target) : scratch.path() / target);
}

// The folder up/ of `scratch`, holding `name` as an ordinary file, opened and read, as a listing
// reads a folder before it opens the entries.
ListedFolder readFolder(const ScratchDir& scratch, const char* name) {
    fs::create_directory(scratch / "up");
    writeBytes(scratch / "up" / name, "first");
    ListedFile file;
    ListedFolder folder;
    EXPECT_EQ(qwk_listing::openNamed(scratch / "up", file, folder), Found::folder);
    EXPECT_TRUE(folder.isOpen());
    std::vector<fs::path> names;
    EXPECT_TRUE(folder.names(names));
    EXPECT_EQ(names, std::vector<fs::path>{name});
    return folder;
}

// What an upload's folder may hold under a listed name, put there after the folder was read.
struct Swap {
    const char* what;
    std::optional<Hostile> kind;  // none: the entry is removed
    const char* target;           // for a link: relative to the scratch folder, or absolute
    Found found;
};

class SwappedEntry : public ::testing::TestWithParam<Swap> {};

// The folder is read while MESSAGES.DAT is an ordinary file (the check a listing once made by the
// name); then the entry is replaced, and the open judges what it meets.
TEST_P(SwappedEntry, IsJudgedByWhatTheOpenMet) {
    const Swap& swap = GetParam();
    ScratchDir scratch;
    fs::create_directories(scratch / "outside" / "folder");
    writeBytes(scratch / "outside" / "SECRET.DAT", "secret");
    ASSERT_FALSE(makeEntry(scratch / "outside" / "FIFO", Hostile::fifo));
    const ListedFolder folder = readFolder(scratch, "MESSAGES.DAT");

    const fs::path entry = scratch / "up" / "MESSAGES.DAT";
    fs::remove(entry);
    const std::error_code made = swap.kind ? makeIn(scratch, entry, *swap.kind, swap.target) : std::error_code();
    if (made && swap.kind == Hostile::deviceNode) GTEST_SKIP() << "no device node can be made here: " << made.message();
    ASSERT_FALSE(made) << made.message();
    ListedFile opened;
    EXPECT_EQ(folder.openEntry("MESSAGES.DAT", opened), swap.found);
    EXPECT_FALSE(opened.isOpen()) << "only an ordinary file is kept open to be read";
    EXPECT_EQ(testing_support::readBytes(scratch / "outside" / "SECRET.DAT"), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Listing, SwappedEntry,
    ::testing::Values(Swap{"Fifo", Hostile::fifo, "", Found::other},
                      Swap{"LinkToAFileOutside", Hostile::symlink, "outside/SECRET.DAT", Found::other},
                      Swap{"LinkToAFifo", Hostile::symlink, "outside/FIFO", Found::other},
                      Swap{"LinkToAFolderOutside", Hostile::symlink, "outside/folder", Found::other},
                      Swap{"LinkToDevNull", Hostile::symlink, "/dev/null", Found::other},
                      Swap{"LinkToNothing", Hostile::symlink, "outside/MISSING.DAT", Found::other},
                      Swap{"Folder", Hostile::folder, "", Found::folder},
                      Swap{"Socket", Hostile::socket, "", Found::other},
                      Swap{"DeviceNode", Hostile::deviceNode, "", Found::other},
                      Swap{"Removed", std::nullopt, "", Found::nothing}),
    [](const ::testing::TestParamInfo<Swap>& param) { return std::string(param.param.what); });

// A FIFO that a writer holds, with bytes in it: the open neither waits nor takes them.
TEST(ListedFolder, FifoWithAWriterIsLeftUnread) {
    ScratchDir scratch;
    const ListedFolder folder = readFolder(scratch, "000.NDX");
    fs::remove(scratch / "up" / "000.NDX");
    FifoWithBytes fifo(scratch / "up" / "000.NDX");

    ListedFile opened;
    EXPECT_EQ(folder.openEntry("000.NDX", opened), Found::other);
    EXPECT_FALSE(opened.isOpen());
    EXPECT_EQ(fifo.left(), "waiting");
}

// An ordinary file put in place of another is read through the open that judged it, and a folder
// keeps its entries while its path is turned into a link to another folder.
TEST(ListedFolder, EntriesAreOpenedInTheFolderThatWasOpened) {
    ScratchDir scratch;
    fs::create_directory(scratch / "outside");
    writeBytes(scratch / "outside" / "DOOR.ID", "outside");
    const ListedFolder folder = readFolder(scratch, "DOOR.ID");

    fs::remove(scratch / "up" / "DOOR.ID");
    writeBytes(scratch / "up" / "DOOR.ID", "second, longer");
    fs::rename(scratch / "up", scratch / "up.old");
    fs::create_directory_symlink(scratch / "outside", scratch / "up");

    ListedFile opened;
    ASSERT_EQ(folder.openEntry("DOOR.ID", opened), Found::file);
    ASSERT_TRUE(opened.isOpen());
    EXPECT_EQ(opened.size(), 14u);
    EXPECT_EQ(readAll(opened), "second, longer");
}

// A folder's names, every kind among them, . and .. left out; an empty folder has none.
TEST(ListedFolder, NamesEveryEntry) {
    ScratchDir scratch;
    fs::create_directory(scratch / "up");
    fs::create_directory(scratch / "empty");
    writeBytes(scratch / "up" / "a.txt", "");
    ASSERT_FALSE(makeEntry(scratch / "up" / "LINK", Hostile::symlink, "a.txt"));
    ASSERT_FALSE(makeEntry(scratch / "up" / "FIFO", Hostile::fifo));
    fs::create_directory(scratch / "up" / "SUB");
    ListedFile file;
    ListedFolder folder;
    ASSERT_EQ(qwk_listing::openNamed(scratch / "up", file, folder), Found::folder);
    std::vector<fs::path> names;
    ASSERT_TRUE(folder.names(names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"FIFO", "LINK", "SUB", "a.txt"}));
    ASSERT_EQ(qwk_listing::openNamed(scratch / "empty", file, folder), Found::folder);
    ASSERT_TRUE(folder.names(names));
    EXPECT_TRUE(names.empty());
}

// A name on the command line: a link is followed to what it leads to, and of that only an ordinary
// file or a folder is kept open; no open waits.
struct Named {
    const char* what;
    std::optional<Hostile> kind;  // none: nothing is made
    const char* target;
    Found found;
    bool open;
};

class NamedOnTheCommandLine : public ::testing::TestWithParam<Named> {};

TEST_P(NamedOnTheCommandLine, IsJudgedByWhatTheOpenMet) {
    const Named& named = GetParam();
    ScratchDir scratch;
    writeBytes(scratch / "SECRET.DAT", "linked");
    fs::create_directory(scratch / "folder");
    ASSERT_FALSE(makeEntry(scratch / "FIFO", Hostile::fifo));
    const fs::path name = scratch / "NAMED.DAT";
    const std::error_code made = named.kind ? makeIn(scratch, name, *named.kind, named.target) : std::error_code();
    if (made && named.kind == Hostile::deviceNode) GTEST_SKIP() << "no device node can be made here: " << made.message();
    ASSERT_FALSE(made) << made.message();
    ListedFile file;
    ListedFolder folder;
    EXPECT_EQ(qwk_listing::openNamed(name, file, folder), named.found);
    EXPECT_EQ(file.isOpen(), named.open && named.found == Found::file);
    EXPECT_EQ(folder.isOpen(), named.open && named.found == Found::folder);
    if (file.isOpen()) {
        EXPECT_EQ(readAll(file), "linked");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Listing, NamedOnTheCommandLine,
    ::testing::Values(Named{"LinkToAFile", Hostile::symlink, "SECRET.DAT", Found::file, true},
                      Named{"LinkToAFolder", Hostile::symlink, "folder", Found::folder, true},
                      Named{"LinkToAFifo", Hostile::symlink, "FIFO", Found::other, false},
                      Named{"LinkToDevNull", Hostile::symlink, "/dev/null", Found::other, false},
                      Named{"LinkToNothing", Hostile::symlink, "MISSING.DAT", Found::nothing, false},
                      Named{"Fifo", Hostile::fifo, "", Found::other, false},
                      Named{"Socket", Hostile::socket, "", Found::other, false},
                      Named{"DeviceNode", Hostile::deviceNode, "", Found::other, false},
                      Named{"Missing", std::nullopt, "", Found::nothing, false}),
    [](const ::testing::TestParamInfo<Named>& param) { return std::string(param.param.what); });

}  // namespace
