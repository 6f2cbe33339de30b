/*
 * Checks the pattern search and the deletions on real folders: findFirst tells whether a pattern
 * matches an ordinary file, removeMatching deletes the matching files, and removeFile deletes one
 * file by its host path. Hidden names, folders, and links that do not lead to a file must be
 * passed over by a pattern. The tests build entries in the scratch folder, call the platform
 * function and often compare entries() with what should be left, so that an unwanted deletion
 * shows up.
 */
#include "platform/host.h"

#include "in_scratch.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::Directory;
using platform_tests::InScratch;
using testing_support::readBytes;
using testing_support::setReadOnly;
using testing_support::writeBytes;

// The names in the current folder, hidden ones included.
std::set<std::string> entries() {
    // A set sorts the names, so comparisons do not depend on the order in which the host lists a
    // folder. The iterator leaves out . and .. by itself.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
    return names;
}

// ---- findFirst ----------------------------------------------------------------------------------

struct FindCase {
    // Appears in failure messages, since the table has no name generator and its cases are just
    // numbered.
    const char* what;
    std::vector<std::string> files;     // "-" in front: read-only
    std::vector<std::string> folders;
    std::vector<std::string> links;     // "name>target"
    const char* pattern;
    bool found;
};

class FindFirst : public InScratch, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindFirst, SeesOnlyOrdinaryFiles) {
    const FindCase& c = GetParam();
    for (const std::string& f : c.files) {
        // "-MESSAGES.DAT" makes a read-only MESSAGES.DAT. The attribute is set after the write,
        // which it could otherwise block.
        const bool readOnly = f.front() == '-';
        const std::string name = readOnly ? f.substr(1) : f;
        writeBytes(name, "x");
        if (readOnly) setReadOnly(name, true);
    }
    for (const std::string& d : c.folders) fs::create_directory(d);
    for (const std::string& l : c.links) {
        // For 010.NDX>target the mark is at index 7, so the link is 010.NDX and leads to target.
        // Without a mark both parts would be the whole text.
        const auto gt = l.find('>');
        fs::create_symlink(l.substr(gt + 1), l.substr(0, gt));
    }
    const std::set<std::string> before = entries();
    // Starts as the wrong answer, so a call that succeeds without setting found fails the case.
    bool found = !c.found;
    ASSERT_EQ(platform::findFirst(Directory{}, c.pattern, found), std::error_code()) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(entries(), before) << c.what;
}

// The extension must end the name, so 007.NDX.BAK fails *.NDX. A link counts as what it leads to:
// 010.NDX is found through its file, a link to a folder or to nothing is not. In the mixed case
// z.ndx alone qualifies, because .b.ndx is hidden and c.ndx is a folder.
INSTANTIATE_TEST_SUITE_P(Table, FindFirst, ::testing::Values(
    FindCase{"empty folder", {}, {}, {}, "*.NDX", false},
    FindCase{"upper case", {"007.NDX"}, {}, {}, "*.NDX", true},
    FindCase{"lower case", {"007.ndx"}, {}, {}, "*.NDX", true},
    FindCase{"plain name", {"messages.dat"}, {}, {}, "MESSAGES.DAT", true},
    FindCase{"read-only file", {"-MESSAGES.DAT"}, {}, {}, "MESSAGES.DAT", true},
    FindCase{"other extension", {"007.NDX.BAK", "007.TXT"}, {}, {}, "*.NDX", false},
    FindCase{"folder", {}, {"008.NDX", "MESSAGES.DAT"}, {}, "*.NDX", false},
    FindCase{"hidden file", {".007.NDX", ".NDX"}, {}, {}, "*.NDX", false},
    FindCase{"hidden folder", {}, {".009.NDX"}, {}, "*.NDX", false},
    FindCase{"file among others", {"a.txt", ".b.ndx", "z.ndx"}, {"c.ndx"}, {}, "*.NDX", true},
    FindCase{"link to a file", {"target"}, {}, {"010.NDX>target"}, "*.NDX", true},
    FindCase{"link to a folder", {}, {"sub"}, {"011.NDX>sub"}, "*.NDX", false},
    FindCase{"dangling link", {}, {}, {"012.NDX>nowhere"}, "*.NDX", false}));

// MESSAGES.TXT lies in the current folder and not in pkt, so finding it would mean that dir was
// ignored. The second search also has to turn found from true back to false.
TEST_F(InScratch, FindFirstLooksInTheResolvedFolder) {
    fs::create_directory("pkt");
    writeBytes("pkt/messages.dat", "x");
    writeBytes("MESSAGES.TXT", "x");
    Directory dir;
    ASSERT_EQ(platform::resolveDirectory("PKT", dir), std::error_code());
    bool found = false;
    ASSERT_EQ(platform::findFirst(dir, "MESSAGES.DAT", found), std::error_code());
    EXPECT_TRUE(found);
    ASSERT_EQ(platform::findFirst(dir, "MESSAGES.TXT", found), std::error_code());
    EXPECT_FALSE(found);
}

// The folder is resolved while it exists and removed afterwards, which leaves dir naming nothing.
// findFirst must clear found even when it returns an error.
TEST_F(InScratch, SearchingAFolderThatIsGoneIsAnError) {
    fs::create_directory("pkt");
    Directory dir;
    ASSERT_EQ(platform::resolveDirectory("PKT", dir), std::error_code());
    fs::remove("pkt");
    bool found = true;
    EXPECT_EQ(platform::findFirst(dir, "*.NDX", found), platform::HostErrc::pathNotFound);
    EXPECT_FALSE(found);
    EXPECT_EQ(platform::removeMatching(dir, "*.NDX"), platform::HostErrc::pathNotFound);
}

// ---- removeMatching and removeFile -----------------------------------------------------------------

TEST_F(InScratch, RemoveMatchingDeletesOnlyMatchingOrdinaryFiles) {
    // The star also covers dots, so A.B.NDX goes along with 001.NDX and 002.ndx; the other four
    // files stay.
    for (const char* f : {"001.NDX", "002.ndx", "A.B.NDX", "keep.txt", ".h.ndx", "007.NDX.BAK", "target"}) {
        writeBytes(f, "x");
    }
    fs::create_directory("DIR.NDX");
    fs::create_directory(".hidden.ndx");
    fs::create_symlink("DIR.NDX", "folder.ndx");
    ASSERT_EQ(platform::removeMatching(Directory{}, "*.NDX"), std::error_code());
    const std::set<std::string> left{"keep.txt", ".h.ndx", "007.NDX.BAK", "target", "DIR.NDX", ".hidden.ndx",
                                     "folder.ndx"};
    EXPECT_EQ(entries(), left);
}

// Following the link would remove target and leave 010.NDX dangling.
TEST_F(InScratch, RemoveMatchingDeletesTheFileALinkLeadsToByRemovingTheLink) {
    writeBytes("target", "kept");
    fs::create_symlink("target", "010.NDX");
    ASSERT_EQ(platform::removeMatching(Directory{}, "*.NDX"), std::error_code());
    EXPECT_EQ(entries(), std::set<std::string>{"target"});
}

// A.NDX is gone and C.NDX still there, which holds only if the names are taken in order and the
// first failure ends the run. POSIX unlink asks for write permission on the folder, not on the
// file, so the refusal has to come from a check of the file itself.
TEST_F(InScratch, RemoveMatchingStopsAtAReadOnlyFileWithTheEarlierOnesGone) {
    for (const char* f : {"A.NDX", "B.NDX", "C.NDX", "D.TXT"}) writeBytes(f, f);
    setReadOnly("B.NDX", true);
    EXPECT_EQ(platform::removeMatching(Directory{}, "*.NDX"), std::errc::permission_denied);
    EXPECT_EQ(entries(), (std::set<std::string>{"B.NDX", "C.NDX", "D.TXT"}));
    EXPECT_EQ(readBytes("B.NDX"), "B.NDX");
}

// No match is success here, unlike removeFile, which reports a missing file as an error.
TEST_F(InScratch, RemoveMatchingWithNothingToDeleteSucceeds) {
    writeBytes("MESSAGES.DAT", "x");
    EXPECT_EQ(platform::removeMatching(Directory{}, "*.NDX"), std::error_code());
    EXPECT_EQ(entries(), std::set<std::string>{"MESSAGES.DAT"});
}

TEST_F(InScratch, RemoveFileRefusesReadOnlyFilesAndFolders) {
    writeBytes("MESSAGES.DAT", "old");
    writeBytes("OTHER.DAT", "x");
    fs::create_directory("SUB");
    setReadOnly("MESSAGES.DAT", true);

    EXPECT_EQ(platform::removeFile("MESSAGES.DAT"), std::errc::permission_denied);
    EXPECT_EQ(readBytes("MESSAGES.DAT"), "old");
    EXPECT_EQ(platform::removeFile("SUB"), std::errc::permission_denied);
    EXPECT_EQ(platform::removeFile("MISSING.DAT"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::removeFile("OTHER.DAT"), std::error_code());
    EXPECT_EQ(entries(), (std::set<std::string>{"MESSAGES.DAT", "SUB"}));
}

}  // namespace
