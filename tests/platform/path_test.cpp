/*
 * Checks how platform::resolveDirectory and platform::resolvePath turn a DOS path into a host path
 * or an error. The text is judged first, for a drive and for forbidden characters, before the file
 * system is asked. Folder components are then matched without regard to case, and resolvePath adds
 * the last component, which may be missing. Tables feed the parameterised tests, and the Lookup
 * fixture supplies the tree they search. That tree is made with relative paths, so the tests
 * depend on InScratch making its scratch folder the current one before Lookup's constructor runs.
 */
#include "platform/host.h"

#include "in_scratch.h"
#include "support/scratch.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::Directory;
using platform::HostErrc;
using platform_tests::InScratch;
using testing_support::writeBytes;

// ---- the path text ----------------------------------------------------------------------------

struct TextCase {
    // A std::string and not a C string, because one case holds a NUL byte that would end a C
    // string early.
    std::string text;
    std::error_code expected;
};

class PathText : public InScratch, public ::testing::WithParamInterface<TextCase> {};

// resolvePath gets the same text with \DOOR.SYS behind it, so the fault sits in the folder part
// and must give the same error as resolveDirectory. Both outputs start with a marker value, which
// shows that a failing call leaves them as they were.
TEST_P(PathText, IsRejectedBeforeAnyLookup) {
    const TextCase& c = GetParam();
    Directory dir{"unchanged/"};
    EXPECT_EQ(platform::resolveDirectory(c.text, dir), c.expected) << testing_support::escaped(c.text);
    EXPECT_EQ(dir.host, "unchanged/");
    std::string hostPath = "unchanged";
    EXPECT_EQ(platform::resolvePath(c.text + "\\DOOR.SYS", hostPath), c.expected);
    EXPECT_EQ(hostPath, "unchanged");
}

const std::error_code drive = HostErrc::deviceUnavailable;
const std::error_code bad = HostErrc::badFileName;

// A letter and a colon at the start name a drive, and this answer comes before the character
// check: C:\P*T gives the drive error although it holds a star. A colon elsewhere, or after a
// digit as in 1:\PKT, is a bad name. So are the control bytes tried here, up to 0x1F, while 0x7F
// passes. The rows that pass end as pathNotFound because the scratch folder holds no such entry.
INSTANTIATE_TEST_SUITE_P(Table, PathText, ::testing::Values(
    TextCase{"C:\\PKT", drive},
    TextCase{"c:", drive},
    TextCase{"Z:PKT", drive},
    TextCase{"C:\\P*T", drive},
    TextCase{"PKT:", bad},
    TextCase{"\\PKT\\C:", bad},
    TextCase{"1:\\PKT", bad},
    TextCase{":", bad},
    TextCase{"PKT\tX", bad},
    TextCase{std::string("PKT\0X", 5), bad},
    TextCase{"PKT\x01", bad},
    TextCase{"PKT\x1F", bad},
    TextCase{"PKT\r", bad},
    TextCase{"P*T", bad},
    TextCase{"P?T", bad},
    TextCase{"P\"T", bad},
    TextCase{"P<T", bad},
    TextCase{"P>T", bad},
    TextCase{"P|T", bad},
    // Characters outside the list go on to the lookup.
    TextCase{"P+T", HostErrc::pathNotFound},
    TextCase{"P T", HostErrc::pathNotFound},
    TextCase{"P\x7FT", HostErrc::pathNotFound}),
                         [](const auto& c) { return testing_support::caseName(c.param.text); });

// SUB is not created here, so badFileName for SUB\A?.NDX shows that the last component's
// characters are checked before the folder is looked up.
TEST_F(InScratch, ABadLastComponentIsRejected) {
    std::string hostPath;
    EXPECT_EQ(platform::resolvePath("DOOR*.SYS", hostPath), HostErrc::badFileName);
    EXPECT_EQ(platform::resolvePath("SUB\\A?.NDX", hostPath), HostErrc::badFileName);
}

// ---- folders and entries without regard to case --------------------------------------------------

class Lookup : public InScratch {
protected:
    // Needs a file system that tells case apart: DATA, Data and data are three folders, and the
    // spellings of AB.TXT three files. Folders come first because the files under pkt need it to
    // exist.
    Lookup() {
        for (const char* folder : {"pkt", "pkt/sub", "DATA", "Data", "data", "x/y"}) fs::create_directories(folder);
        for (const char* file : {"pkt/messages.dat", "pkt/DOOR.SYS", "AB.TXT", "Ab.txt", "ab.txt", "file"}) {
            writeBytes(file, "x");
        }
    }
};

struct FolderCase {
    const char* dos;
    const char* host;
};

class FolderLookup : public Lookup, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderLookup, FindsTheFolderExactCaseFirst) {
    Directory dir;
    ASSERT_EQ(platform::resolveDirectory(GetParam().dos, dir), std::error_code()) << GetParam().dos;
    EXPECT_EQ(dir.host, GetParam().host) << GetParam().dos;
}

// A resolved folder ends with '/', so a name can be appended directly; the empty text stays empty
// and means the current folder. dAtA has no exact match: DATA beats Data at the second byte, 'A'
// (0x41) against 'a' (0x61), and data at the first.
INSTANTIATE_TEST_SUITE_P(Table, FolderLookup, ::testing::Values(
    FolderCase{"", ""},
    FolderCase{"PKT", "pkt/"},
    FolderCase{"pkt", "pkt/"},
    FolderCase{"Pkt\\SUB", "pkt/sub/"},
    FolderCase{"PKT/Sub", "pkt/sub/"},
    // Exact case wins; otherwise the lowest in byte order.
    FolderCase{"DATA", "DATA/"},
    FolderCase{"Data", "Data/"},
    FolderCase{"data", "data/"},
    FolderCase{"dAtA", "DATA/"},
    // Separators: trailing, doubled, either kind; empty components are ignored.
    FolderCase{"PKT\\", "pkt/"},
    FolderCase{"PKT\\\\", "pkt/"},
    FolderCase{"PKT\\\\SUB//", "pkt/sub/"},
    FolderCase{"PKT/\\SUB\\/", "pkt/sub/"},
    FolderCase{"X\\Y", "x/y/"},
    // . and .. as the host has them.
    FolderCase{".", "./"},
    FolderCase{".\\PKT\\..\\PKT", "./pkt/../pkt/"},
    // A leading separator starts at the root.
    FolderCase{"\\", "/"},
    FolderCase{"//", "/"}),
                         [](const auto& c) { return testing_support::caseName(c.param.dos); });

// With a scratch folder /tmp/brx-a the DOS text is \TMP\BRX-A\PKT; its leading separator starts
// the search at the root, and the answer must be /tmp/brx-a/pkt/.
TEST_F(Lookup, AnUpperCasedAbsoluteFolderIsFoundInItsLowerCaseSpelling) {
    // The converter upper-cases its whole tail: /tmp/brx-... comes in as \TMP\BRX-...
    const auto upper = [](std::string text) {
        for (char& c : text) {
            if (c == '/') c = '\\';
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    };
    // The first element of an absolute path is the root itself, so the one after it is the top
    // folder, such as tmp.
    const std::string top = std::next(root().begin())->string();
    // Exact case wins, so an existing /TMP would be entered in place of /tmp. The first condition
    // keeps a name without lower-case letters from counting as its own twin.
    if (upper(top) != top && fs::exists(fs::path("/") / upper(top))) {
        GTEST_SKIP() << "an upper-case twin of /" << top << " exists";
    }
    const std::string dos = upper(root().string());
    Directory dir;
    ASSERT_EQ(platform::resolveDirectory(dos + "\\PKT", dir), std::error_code());
    EXPECT_EQ(dir.host, root().string() + "/pkt/");
}

struct EntryCase {
    const char* folder;
    const char* name;
    const char* host;
};

class EntryLookup : public Lookup, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryLookup, FindsTheEntryOrKeepsTheNameAsSpelled) {
    const EntryCase& c = GetParam();
    // An empty folder must add no separator: \AB.TXT would be looked up at the root and not in the
    // current folder.
    const std::string dosPath = *c.folder == '\0' ? std::string(c.name) : std::string(c.folder) + "\\" + c.name;
    std::string hostPath;
    ASSERT_EQ(platform::resolvePath(dosPath, hostPath), std::error_code());
    EXPECT_EQ(hostPath, c.host);
}

INSTANTIATE_TEST_SUITE_P(Table, EntryLookup, ::testing::Values(
    EntryCase{"PKT", "MESSAGES.DAT", "pkt/messages.dat"},
    EntryCase{"PKT", "door.sys", "pkt/DOOR.SYS"},
    EntryCase{"", "AB.TXT", "AB.TXT"},
    EntryCase{"", "Ab.txt", "Ab.txt"},
    EntryCase{"", "ab.txt", "ab.txt"},
    EntryCase{"", "aB.tXt", "AB.TXT"},
    // A folder is an existing entry too.
    EntryCase{"", "PKT", "pkt"},
    // Nothing in any case: the name as the program spells it.
    EntryCase{"PKT", "MESSAGES.TXT", "pkt/MESSAGES.TXT"},
    EntryCase{"PKT", "007.NDX", "pkt/007.NDX"},
    EntryCase{"", "BRINDLEX.TMP", "BRINDLEX.TMP"}),
                         [](const auto& c) { return testing_support::caseName({c.param.folder, c.param.name}); });

struct WholePathCase {
    const char* dos;
    const char* host;
};

class WholePath : public Lookup, public ::testing::WithParamInterface<WholePathCase> {};

TEST_P(WholePath, ResolvesFolderPartAndLastComponent) {
    std::string hostPath;
    ASSERT_EQ(platform::resolvePath(GetParam().dos, hostPath), std::error_code()) << GetParam().dos;
    EXPECT_EQ(hostPath, GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(Table, WholePath, ::testing::Values(
    WholePathCase{"pkt/door.sys", "pkt/DOOR.SYS"},
    WholePathCase{"PKT\\Door.Sys", "pkt/DOOR.SYS"},
    WholePathCase{"pkt\\\\sub\\USERON.BBS", "pkt/sub/USERON.BBS"},
    WholePathCase{"file", "file"},
    WholePathCase{"FILE", "file"},
    WholePathCase{"USERON.BBS", "USERON.BBS"},
    // Ending with a separator: the folder itself.
    WholePathCase{"pkt\\", "pkt/"},
    WholePathCase{"\\", "/"}),
                         [](const auto& c) { return testing_support::caseName(c.param.dos); });

struct FailureCase {
    const char* dos;
    std::error_code expected;
};

class MissingParts : public Lookup, public ::testing::WithParamInterface<FailureCase> {};

// The tolerance for a missing last component must not reach the folder part, so the same text
// followed by \MESSAGES.DAT gives the same error.
TEST_P(MissingParts, AMissingOrNonFolderComponentIsPathNotFound) {
    Directory dir;
    EXPECT_EQ(platform::resolveDirectory(GetParam().dos, dir), GetParam().expected) << GetParam().dos;
    std::string hostPath;
    EXPECT_EQ(platform::resolvePath(std::string(GetParam().dos) + "\\MESSAGES.DAT", hostPath), GetParam().expected);
}

const std::error_code notFound = HostErrc::pathNotFound;

// FILE and PKT\MESSAGES.DAT exist as ordinary files, so these rows test that a match which is not
// a folder is treated like a missing one.
INSTANTIATE_TEST_SUITE_P(Table, MissingParts, ::testing::Values(
    FailureCase{"NOTHERE", notFound},
    FailureCase{"PKT\\NOTHERE", notFound},
    FailureCase{"NOTHERE\\PKT", notFound},
    FailureCase{"FILE", notFound},
    FailureCase{"PKT\\MESSAGES.DAT", notFound},
    FailureCase{"PKT\\MESSAGES.DAT\\SUB", notFound},
    FailureCase{"\\NO-SUCH-FOLDER-ANYWHERE", notFound}),
                         [](const auto& c) { return testing_support::caseName(c.param.dos); });

// resolvePath accepts the missing name; the absence shows only when openFile tries it, and then as
// no_such_file_or_directory, not as pathNotFound.
TEST_F(Lookup, AMissingFileIsNotAMissingFolder) {
    std::string hostPath;
    ASSERT_EQ(platform::resolvePath("PKT\\MISSING.DAT", hostPath), std::error_code());
    EXPECT_EQ(hostPath, "pkt/MISSING.DAT");
    platform::File f;
    EXPECT_EQ(platform::openFile(hostPath, platform::OpenMode::readDenyWrite, f), std::errc::no_such_file_or_directory);
}

// resolvePath keeps the trailing separator, and openFile must refuse such a path in the creating
// mode as well, leaving f closed.
TEST_F(Lookup, OpeningAPathThatEndsWithASeparatorFailsAsOpeningAFolder) {
    std::string hostPath;
    ASSERT_EQ(platform::resolvePath("PKT\\", hostPath), std::error_code());
    platform::File f;
    EXPECT_EQ(platform::openFile(hostPath, platform::OpenMode::readDenyWrite, f), std::errc::permission_denied);
    EXPECT_EQ(platform::openFile(hostPath, platform::OpenMode::readWriteCreate, f), std::errc::permission_denied);
    EXPECT_FALSE(f.isOpen());
}

TEST_F(InScratch, TheHostsLengthLimitsApplyNotTheDosOne) {
    // Well beyond DOS's 129 characters, but within the host's limits.
    const std::string part(60, 'd');
    // Three parts of 60 characters and two separators make 182.
    const std::string deep = part + "/" + part + "/" + part;
    fs::create_directories(deep);
    Directory dir;
    ASSERT_EQ(platform::resolveDirectory(part + "\\" + part + "\\" + part, dir), std::error_code());
    EXPECT_EQ(dir.host, deep + "/");

    // A component longer than the host allows.
    const std::string tooLong(300, 'N');
    EXPECT_EQ(platform::resolveDirectory(tooLong, dir), std::errc::filename_too_long);
    std::string hostPath;
    // A last component that is merely missing would come back as spelled; one that the host cannot
    // hold has to fail instead.
    EXPECT_EQ(platform::resolvePath(tooLong, hostPath), std::errc::filename_too_long);
}

}  // namespace
