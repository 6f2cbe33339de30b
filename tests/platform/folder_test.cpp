// The packet folder: which entry a name stands for, what is opened as an input or an output, and
// what is deleted, whatever the folder holds.
#include "platform/host.h"
#include "platform/host_calls.h"

#include "in_scratch.h"
#include "support/hostile_entry.h"
#include "support/scratch.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::Folder;
using platform::OutputMode;
using platform_tests::InScratch;
using testing_support::readBytes;
using testing_support::setReadOnly;
using testing_support::writeBytes;

// Three whole names and one wildcard. The tests ask within these, apart from the one that expects
// UnlistedName for anything else.
constexpr std::array<std::string_view, 4> kPatterns = {"MESSAGES.TXT", "MESSAGES.DAT", "BRINDLEX.TMP", "*.NDX"};
bool everyName(std::string_view) { return true; }
// Every name that *.NDX matches is asked about one by one, and kept in the listing.
constexpr platform::FolderNames kNames{kPatterns, everyName};
// None of them is: the files *.NDX matches are only counted, and deleted by a second reading.
constexpr platform::FolderNames kCounted{kPatterns};
// Those of three digits are, as build mode asks about its indexes; the others are counted.
bool threeDigits(std::string_view name) {
    // The length and the first character that is no digit settle it: "007.NDX" has 7 characters
    // and its first other one at index 3. "12.NDX" is too short, and "A.B.NDX" has the length but
    // starts with a letter. The extension is not looked at here; the pattern takes care of that.
    return name.size() == 7 && name.find_first_not_of("0123456789") == 3;
}
constexpr platform::FolderNames kMixed{kPatterns, threeDigits};

// The names in the current folder, hidden ones included.
std::set<std::string> entries() {
    // A set, so that comparisons do not depend on the order in which the host lists a folder.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
    return names;
}

// Each test runs in the packet folder pkt/ of its own scratch folder, which holds ../outside.
class InPacket : public InScratch {
protected:
    // The base class is constructed first, so "outside" is written to the scratch folder itself
    // and becomes ../outside once the current folder is pkt. Tests that plant links to it read it
    // afterwards to see that nothing was written through them.
    InPacket() {
        writeBytes("outside", "outside");
        fs::create_directory("pkt");
        fs::current_path("pkt");
    }
};

// The folder is read at this moment, so a test makes its entries before the call; what it changes
// by other means later is unknown to the listing. EXPECT is used because an ASSERT cannot stand in
// a function that returns a value.
Folder openHere(const platform::FolderNames& names = kNames) {
    Folder dir;
    EXPECT_EQ(platform::openFolder("", names, dir), std::error_code());
    return dir;
}

// Empties the current folder, for a second round of a case.
void clear() {
    // remove_all deletes a symbolic link and not what it points to, so ../outside outlives the
    // round.
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
}

// Each way a folder may be opened for *.NDX: its matches kept, counted, or some of each.
const std::pair<const char*, const platform::FolderNames*> kEveryWay[] = {
    {"kept", &kNames}, {"counted", &kCounted}, {"mixed", &kMixed}};

// Everything a test folder is made of: "name" a file holding its name, "-name" a read-only file,
// "name/" a folder, "name>target" a symbolic link, "name|" a FIFO, "name=" a socket.
void make(const std::vector<std::string>& setup) {
    using testing_support::Hostile;
    // The order of the tests matters. A '>' is looked for first, because the text after it is a
    // target whose last character must not be taken for a kind. The closing marks come next, and a
    // leading '-' counts only when none of them is there.
    for (const std::string& item : setup) {
        // The name without its closing mark, "DIR.NDX/" giving "DIR.NDX". For a plain file it
        // lacks a real character and is not used.
        const std::string name = item.substr(0, item.size() - 1);
        std::error_code ec;
        if (const auto gt = item.find('>'); gt != std::string::npos) {
            ec = testing_support::makeEntry(item.substr(0, gt), Hostile::symlink, item.substr(gt + 1));
        } else if (item.back() == '/') {
            ec = testing_support::makeEntry(name, Hostile::folder);
        } else if (item.back() == '|') {
            ec = testing_support::makeEntry(name, Hostile::fifo);
        } else if (item.back() == '=') {
            ec = testing_support::makeEntry(name, Hostile::socket);
        } else if (item.front() == '-') {
            // The contents are the name without the '-'. Since a file holds its own name, reading
            // it tells which of several case variants was opened.
            writeBytes(item.substr(1), item.substr(1));
            setReadOnly(item.substr(1), true);
        } else {
            writeBytes(item, item);
        }
        // A failing ASSERT leaves this function but not the test that called it, which then runs
        // on with an incomplete folder. The item is printed to tell which entry could not be made.
        ASSERT_FALSE(ec) << item << ": " << ec.message();
    }
}

// ---- findFirst and openInput ----------------------------------------------------------------------

struct InputCase {
    const char* what;
    std::vector<std::string> setup;
    // The name asked for, which may differ in case from the entry in the folder.
    const char* name;
    const char* read;  // the bytes openInput gives, nullptr when it finds nothing
};

class Input : public InPacket, public ::testing::WithParamInterface<InputCase> {};

TEST_P(Input, OnlyAnOrdinaryFileIsFoundAndOpened) {
    const InputCase& c = GetParam();
    make(c.setup);
    const std::set<std::string> before = entries();
    Folder dir = openHere();
    EXPECT_EQ(platform::findFirst(dir, platform::nameIn(dir, c.name)), c.read != nullptr) << c.what;
    File f;
    const std::error_code ec = platform::openInput(dir, platform::nameIn(dir, c.name), f);
    if (c.read == nullptr) {
        EXPECT_EQ(ec, std::errc::no_such_file_or_directory) << c.what;
        EXPECT_FALSE(f.isOpen());
    } else {
        ASSERT_EQ(ec, std::error_code()) << c.what;
        EXPECT_EQ(platform_tests::readRest(f), c.read) << c.what;
    }
    EXPECT_EQ(entries(), before) << c.what;
}

// Among ordinary files the exact spelling wins, and otherwise the lowest in byte order:
// "Messages.Dat" comes before "messages.dat" because 'M' is 77 and 'm' is 109. An entry of another
// kind takes no part even when its spelling is exact, so a FIFO called MESSAGES.DAT gives way to
// messages.dat. Opening the wrong kind would be more than a wrong answer: a FIFO without a writer
// blocks the reader, and /dev/zero has no end.
INSTANTIATE_TEST_SUITE_P(Table, Input, ::testing::Values(
    InputCase{"missing", {}, "MESSAGES.DAT", nullptr},
    InputCase{"exact", {"MESSAGES.DAT"}, "MESSAGES.DAT", "MESSAGES.DAT"},
    InputCase{"other case", {"messages.dat"}, "MESSAGES.DAT", "messages.dat"},
    InputCase{"read-only", {"-MESSAGES.DAT"}, "MESSAGES.DAT", "MESSAGES.DAT"},
    InputCase{"exact case wins", {"messages.dat", "MESSAGES.DAT", "Messages.Dat"}, "MESSAGES.DAT", "MESSAGES.DAT"},
    InputCase{"lowest variant wins", {"messages.dat", "Messages.Dat"}, "MESSAGES.DAT", "Messages.Dat"},
    InputCase{"link to an outside file", {"MESSAGES.DAT>../outside"}, "MESSAGES.DAT", nullptr},
    InputCase{"link to a file inside", {"real", "MESSAGES.DAT>real"}, "MESSAGES.DAT", nullptr},
    InputCase{"dangling link", {"MESSAGES.DAT>nowhere"}, "MESSAGES.DAT", nullptr},
    InputCase{"link to a device", {"MESSAGES.DAT>/dev/zero"}, "MESSAGES.DAT", nullptr},
    InputCase{"folder", {"MESSAGES.DAT/"}, "MESSAGES.DAT", nullptr},
    InputCase{"FIFO", {"MESSAGES.DAT|"}, "MESSAGES.DAT", nullptr},
    InputCase{"socket", {"MESSAGES.DAT="}, "MESSAGES.DAT", nullptr},
    InputCase{"FIFO beside an ordinary variant", {"MESSAGES.DAT|", "messages.dat"}, "MESSAGES.DAT", "messages.dat"},
    InputCase{"link beside an ordinary variant", {"MESSAGES.DAT>/dev/zero", "messages.dat"}, "MESSAGES.DAT", "messages.dat"},
    InputCase{"folder beside an ordinary variant", {"Messages.Dat/", "messages.dat"}, "MESSAGES.DAT", "messages.dat"},
    InputCase{"hidden names never match", {".MESSAGES.DAT"}, "MESSAGES.DAT", nullptr}),
                         testing_support::NameFromWhat());

struct PatternCase {
    const char* what;
    std::vector<std::string> setup;
    // Whether *.NDX finds anything; the three ways of opening must give the same answer.
    bool found;
};

class Pattern : public InPacket, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(Pattern, FindsOrdinaryFilesOnly) {
    const PatternCase& c = GetParam();
    make(c.setup);
    for (const auto& [way, names] : kEveryWay) {
        const Folder dir = openHere(*names);
        EXPECT_EQ(platform::findFirst(dir, platform::nameIn(dir, "*.NDX")), c.found) << c.what << ", " << way;
    }
}

// The pattern must match to the end of the name, which leaves out "007.NDX.BAK". A name that
// starts with a dot is never a match, not even ".NDX", where the star would stand for nothing. In
// the last case z.ndx alone makes the answer true, as the others are hidden, a folder or of
// another extension.
INSTANTIATE_TEST_SUITE_P(Table, Pattern, ::testing::Values(
    PatternCase{"empty folder", {}, false},
    PatternCase{"upper case", {"007.NDX"}, true},
    PatternCase{"lower case", {"007.ndx"}, true},
    PatternCase{"read-only", {"-007.NDX"}, true},
    PatternCase{"other extensions", {"007.NDX.BAK", "007.TXT"}, false},
    PatternCase{"folder", {"008.NDX/"}, false},
    PatternCase{"hidden", {".007.NDX", ".NDX"}, false},
    PatternCase{"link to a file", {"target", "010.NDX>target"}, false},
    PatternCase{"FIFO", {"010.NDX|"}, false},
    PatternCase{"one among others", {"a.txt", ".b.ndx", "z.ndx", "c.ndx/"}, true}),
                         testing_support::NameFromWhat());

TEST_F(InPacket, TheFolderIsFoundWithoutRegardToCaseAndMayBeALink) {
    fs::create_directories("real/pkt");
    writeBytes("real/pkt/messages.dat", "x");
    fs::create_directory_symlink("real", "via");
    Folder dir;
    ASSERT_EQ(platform::openFolder("VIA\\PKT", kNames, dir), std::error_code());
    EXPECT_EQ(platform::FolderAccess::hostPath(dir), "via/pkt/");
    EXPECT_TRUE(platform::findFirst(dir, platform::nameIn(dir, "MESSAGES.DAT")));
    EXPECT_EQ(platform::openFolder("MISSING", kNames, dir), platform::HostErrc::pathNotFound);
    writeBytes("plain", "x");
    EXPECT_EQ(platform::openFolder("PLAIN", kNames, dir), platform::HostErrc::pathNotFound);
}

// ---- checkOutput ---------------------------------------------------------------------------------

// checkOutput tells, touching nothing, what openOutput then does: for a single name and for a
// name a wildcard matches, under each kind of entry, in the exact spelling and in another.
struct CheckCase {
    const char* name;
    std::string kind;  // an entry of make(), "%" standing for the spelling
    bool exact;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name << " under " << c.kind << (c.exact ? " (exact)" : " (variant)"); }

std::vector<CheckCase> checkCases() {
    std::vector<CheckCase> cases;
    for (const char* name : {"MESSAGES.TXT", "007.NDX"}) {
        for (const char* kind : {"%", "-%", "%/", "%|", "%=", "%>../outside", "%>missing", "%>../pkt", "%~", "%#"}) {
            for (bool exact : {true, false}) cases.push_back({name, kind, exact});
        }
    }
    return cases;
}

class CheckOutput : public InPacket, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckOutput, GivesOpenOutputsAnswer) {
    const CheckCase& c = GetParam();
    std::string spelling = c.name;
    if (!c.exact) {
        for (char& ch : spelling) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    std::string item = c.kind;
    item.replace(item.find('%'), 1, spelling);
    if (item.back() == '~') {
        writeBytes("OTHER.BIN", "other");
        ASSERT_FALSE(testing_support::makeEntry(spelling, testing_support::Hostile::hardLink, "OTHER.BIN"));
    } else if (item.back() == '#') {
        if (testing_support::makeEntry(spelling, testing_support::Hostile::deviceNode)) GTEST_SKIP() << "no device node";
    } else {
        make({item});
    }
    // As build mode asks: the indexes' names one by one, the others counted.
    Folder checked = openHere(kMixed);
    const std::error_code told = platform::checkOutput(checked, platform::nameIn(checked, c.name));
    Folder opened = openHere(kMixed);
    File f;
    EXPECT_EQ(platform::openOutput(opened, platform::nameIn(opened, c.name), OutputMode::keep, f), told);
    EXPECT_EQ(f.isOpen(), !told);
    EXPECT_EQ(readBytes("../outside"), "outside");
}

INSTANTIATE_TEST_SUITE_P(Table, CheckOutput, ::testing::ValuesIn(checkCases()));

// ---- openOutput ----------------------------------------------------------------------------------

struct OutputCase {
    const char* what;
    std::vector<std::string> setup;
    // With replace an existing file is emptied; with keep its bytes stay until they are
    // overwritten.
    OutputMode mode;
    int error;                     // 0: opened
    const char* written;           // the name the bytes land in
    std::set<std::string> after;   // the folder afterwards
};

class Output : public InPacket, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(Output, NeverWritesThroughALinkOrIntoASpecialFile) {
    const OutputCase& c = GetParam();
    make(c.setup);
    Folder dir = openHere();
    File f;
    const std::error_code ec = platform::openOutput(dir, platform::nameIn(dir, "MESSAGES.TXT"), c.mode, f);
    if (c.error != 0) {
        EXPECT_EQ(ec, std::error_code(c.error, std::generic_category())) << c.what;
    } else {
        ASSERT_EQ(ec, std::error_code()) << c.what;
        ASSERT_EQ(platform::writeFile(f, "new"), std::error_code());
        ASSERT_EQ(platform::closeFile(f), std::error_code());
        EXPECT_FALSE(fs::is_symlink(c.written)) << c.what;
        const std::string expected = c.mode == OutputMode::replace ? "new" : std::string("new") + std::string(c.written).substr(3);
        EXPECT_EQ(readBytes(c.written), expected) << c.what;
    }
    EXPECT_EQ(entries(), c.after) << c.what;
    EXPECT_EQ(readBytes("../outside"), "outside") << c.what;
}

// An ordinary variant is written under the spelling it has, and a new file is created only when no
// variant is left, then in upper case. All the links among the variants go, not just the one that
// is spelled exactly: with three of them the folder ends up with a single new MESSAGES.TXT. When a
// link stands beside an ordinary messages.txt, the link is removed and that file is used.
INSTANTIATE_TEST_SUITE_P(Table, Output, ::testing::Values(
    OutputCase{"created upper case", {}, OutputMode::replace, 0, "MESSAGES.TXT", {"MESSAGES.TXT"}},
    OutputCase{"emptied in place", {"messages.txt"}, OutputMode::replace, 0, "messages.txt", {"messages.txt"}},
    OutputCase{"kept in place", {"messages.txt"}, OutputMode::keep, 0, "messages.txt", {"messages.txt"}},
    OutputCase{"exact case wins", {"messages.txt", "MESSAGES.TXT"}, OutputMode::replace, 0, "MESSAGES.TXT",
               {"messages.txt", "MESSAGES.TXT"}},
    OutputCase{"link to an outside file removed", {"MESSAGES.TXT>../outside"}, OutputMode::replace, 0, "MESSAGES.TXT",
               {"MESSAGES.TXT"}},
    OutputCase{"dangling link removed", {"messages.txt>../nowhere"}, OutputMode::replace, 0, "MESSAGES.TXT",
               {"MESSAGES.TXT"}},
    OutputCase{"every linked variant removed", {"Messages.Txt>/dev/zero", "messages.txt>../outside", "MESSAGES.TXT>.."},
               OutputMode::replace, 0, "MESSAGES.TXT", {"MESSAGES.TXT"}},
    OutputCase{"link removed, the regular variant written", {"MESSAGES.TXT>../outside", "messages.txt"},
               OutputMode::replace, 0, "messages.txt", {"messages.txt"}},
    OutputCase{"read-only refused", {"-MESSAGES.TXT"}, OutputMode::replace, EACCES, "", {"MESSAGES.TXT"}},
    OutputCase{"folder refused", {"MESSAGES.TXT/"}, OutputMode::replace, EACCES, "", {"MESSAGES.TXT"}},
    OutputCase{"FIFO refused", {"messages.txt|"}, OutputMode::replace, EACCES, "", {"messages.txt"}},
    OutputCase{"socket refused", {"MESSAGES.TXT="}, OutputMode::keep, EACCES, "", {"MESSAGES.TXT"}}),
                         testing_support::NameFromWhat());

TEST_F(InPacket, AnOutputWithOtherHardLinksIsCreatedAnew) {
    fs::create_hard_link("../outside", "MESSAGES.TXT");
    Folder dir = openHere();
    for (OutputMode mode : {OutputMode::replace, OutputMode::keep}) {
        File f;
        ASSERT_EQ(platform::openOutput(dir, platform::nameIn(dir, "MESSAGES.TXT"), mode, f), std::error_code());
        ASSERT_EQ(platform::writeFile(f, "new"), std::error_code());
        ASSERT_EQ(platform::closeFile(f), std::error_code());
        EXPECT_EQ(readBytes("MESSAGES.TXT"), "new");
        EXPECT_EQ(fs::hard_link_count("MESSAGES.TXT"), 1u);
        EXPECT_EQ(readBytes("../outside"), "outside");
        fs::remove("MESSAGES.TXT");
        fs::create_hard_link("../outside", "MESSAGES.TXT");
        dir = openHere();
    }
}

TEST_F(InPacket, TheListingFollowsWhatTheProgramCreatesAndDeletes) {
    Folder dir = openHere();
    File f;
    ASSERT_EQ(platform::openOutput(dir, platform::nameIn(dir, "BRINDLEX.TMP"), OutputMode::replace, f), std::error_code());
    EXPECT_TRUE(platform::findFirst(dir, platform::nameIn(dir, "BRINDLEX.TMP")));
    ASSERT_EQ(platform::closeFile(f), std::error_code());
    ASSERT_EQ(platform::removeFile(dir, platform::nameIn(dir, "BRINDLEX.TMP")), std::error_code());
    EXPECT_FALSE(platform::findFirst(dir, platform::nameIn(dir, "BRINDLEX.TMP")));
    EXPECT_EQ(entries(), std::set<std::string>{});
    // Created again exclusively, since the listing knows it is gone.
    ASSERT_EQ(platform::openOutput(dir, platform::nameIn(dir, "BRINDLEX.TMP"), OutputMode::replace, f), std::error_code());
    EXPECT_EQ(entries(), std::set<std::string>{"BRINDLEX.TMP"});
}

// ---- removeMatching, removeFile and removeOrdinary ------------------------------------------------

TEST_F(InPacket, RemoveMatchingDeletesOnlyMatchingOrdinaryFiles) {
    for (const auto& [way, names] : kEveryWay) {
        make({"001.NDX", "002.ndx", "A.B.NDX", "keep.txt", ".h.ndx", "007.NDX.BAK", "target", "DIR.NDX/", ".hidden.ndx/",
              "folder.ndx>DIR.NDX", "file.ndx>target", "003.NDX>target", "fifo.ndx|"});
        Folder dir = openHere(*names);
        ASSERT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), std::error_code()) << way;
        const std::set<std::string> left{"keep.txt",   ".h.ndx",      "007.NDX.BAK", "target",   "DIR.NDX",
                                         ".hidden.ndx", "folder.ndx", "file.ndx",    "003.NDX",  "fifo.ndx"};
        EXPECT_EQ(entries(), left) << way;
        EXPECT_EQ(readBytes("target"), "target") << way;
        EXPECT_FALSE(platform::findFirst(dir, platform::nameIn(dir, "*.NDX"))) << way;
        clear();
    }
}

// The first read-only file in byte order stops the deletion, whether the files are kept in the
// listing or only counted: 'b' comes after 'C'.
TEST_F(InPacket, RemoveMatchingStopsAtAReadOnlyFileWithTheEarlierOnesGone) {
    for (const auto& [way, names] : kEveryWay) {
        make({"001.NDX", "A.NDX", "-C.NDX", "b.ndx", "009.NDX", "D.NDX", "E.TXT"});
        Folder dir = openHere(*names);
        EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), std::errc::permission_denied) << way;
        EXPECT_EQ(entries(), (std::set<std::string>{"C.NDX", "b.ndx", "D.NDX", "E.TXT"})) << way;
        EXPECT_EQ(readBytes("C.NDX"), "C.NDX") << way;
        EXPECT_TRUE(platform::findFirst(dir, platform::nameIn(dir, "*.NDX"))) << way;
        clear();
    }
    // A read-only index name among counted ones cuts them too.
    make({"A.NDX", "-005.NDX", "006.NDX"});
    Folder dir = openHere(kMixed);
    EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), std::errc::permission_denied);
    EXPECT_EQ(entries(), (std::set<std::string>{"A.NDX", "005.NDX", "006.NDX"}));
}

TEST_F(InPacket, RemoveMatchingPassesOverAFileAlreadyGone) {
    for (const auto& [way, names] : kEveryWay) {
        make({"001.NDX", "A.NDX", "B.NDX"});
        Folder dir = openHere(*names);
        fs::remove("A.NDX");
        fs::remove("001.NDX");
        EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), std::error_code()) << way;
        EXPECT_EQ(entries(), std::set<std::string>{}) << way;
    }
}

// What a counted file has become since the listing is what the second reading sees: a link or a
// folder is left alone, and so is a file made read-only, which refuses the deletion.
TEST_F(InPacket, RemoveMatchingDeletesACountedFileAsTheSecondReadingSeesIt) {
    make({"A.NDX", "B.NDX", "C.NDX", "D.NDX", "E.NDX"});
    Folder dir = openHere(kCounted);
    fs::remove("B.NDX");
    fs::create_symlink("../outside", "B.NDX");
    fs::remove("C.NDX");
    fs::create_directory("C.NDX");
    setReadOnly("D.NDX", true);
    writeBytes("F.NDX", "F.NDX");
    EXPECT_EQ(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")), std::errc::permission_denied);
    EXPECT_EQ(entries(), (std::set<std::string>{"B.NDX", "C.NDX", "D.NDX"}));
    EXPECT_EQ(readBytes("../outside"), "outside");
}

// The listing keeps the entries of the single names, and no other: the names that a wildcard
// matches and that are asked about one by one are found again through their marked spellings.
TEST_F(InPacket, TheListingKeepsOnlyTheSingleNames) {
    make({"messages.dat", "MESSAGES.DAT>../outside", "001.NDX", "001.ndx/", "A.NDX", "B.NDX>target", "C.NDX/", "OTHER.TXT"});
    Folder dir = openHere(kMixed);
    const std::vector<std::string> kept = platform::FolderAccess::keptNames(dir);
    EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), (std::set<std::string>{"messages.dat", "MESSAGES.DAT"}));
    EXPECT_TRUE(platform::findFirst(dir, platform::nameIn(dir, "*.NDX")));
    EXPECT_TRUE(platform::findFirst(dir, platform::nameIn(dir, "001.NDX")));
    EXPECT_EQ(platform::checkOutput(dir, platform::nameIn(dir, "001.NDX")), std::error_code());
    File f;
    ASSERT_EQ(platform::openInput(dir, platform::nameIn(dir, "001.nDx"), f), std::error_code());
}

// A folder moved from holds nothing: asking it is an error of the program, never a plain path.
TEST_F(InPacket, AMovedFromFolderIsAnErrorOfTheProgram) {
    make({"MESSAGES.TXT"});
    Folder from = openHere();
    Folder to = std::move(from);
    File f;
    EXPECT_THROW((void)platform::openInput(from, platform::nameIn(from, "MESSAGES.TXT"), f), platform::UnlistedName);  // NOLINT(bugprone-use-after-move)
    EXPECT_THROW((void)platform::removeMatching(from, platform::nameIn(from, "*.NDX")), platform::UnlistedName);
    EXPECT_EQ(platform::openInput(to, platform::nameIn(to, "MESSAGES.TXT"), f), std::error_code());
}

// A name or pattern the folder was not opened for is an error of the program, which no status
// could stand for: a missing file and a failing creation would both be wrong answers.
TEST_F(InPacket, AskingAboutANameNotListedIsAnErrorOfTheProgram) {
    make({"OTHER.DAT", "A.NDX"});
    Folder dir = openHere(kMixed);
    File f;
    EXPECT_THROW((void)platform::openInput(dir, platform::nameIn(dir, "OTHER.DAT"), f), platform::UnlistedName);
    EXPECT_THROW((void)platform::openOutput(dir, platform::nameIn(dir, "NEW.DAT"), OutputMode::replace, f), platform::UnlistedName);
    EXPECT_THROW((void)platform::openOutput(dir, platform::nameIn(dir, "A.NDX"), OutputMode::replace, f), platform::UnlistedName);
    EXPECT_THROW((void)platform::checkOutput(dir, platform::nameIn(dir, "12.NDX")), platform::UnlistedName);
    EXPECT_THROW((void)platform::removeFile(dir, platform::nameIn(dir, "OTHER.DAT")), platform::UnlistedName);
    EXPECT_THROW((void)platform::removeOrdinary(dir, platform::nameIn(dir, "OTHER.DAT")), platform::UnlistedName);
    EXPECT_THROW((void)platform::findFirst(dir, platform::nameIn(dir, "*.DAT")), platform::UnlistedName);
    EXPECT_THROW((void)platform::removeMatching(dir, platform::nameIn(dir, "*.TXT")), platform::UnlistedName);
    EXPECT_EQ(entries(), (std::set<std::string>{"OTHER.DAT", "A.NDX"}));
    // The error comes where the name is resolved, before any call; a name resolved by another
    // folder, or asked as what it is not, is the same error.
    EXPECT_THROW((void)platform::nameIn(dir, "OTHER.DAT"), platform::UnlistedName);
    EXPECT_THROW((void)platform::nameIn(dir, "*.DAT"), platform::UnlistedName);
    const Folder other = openHere(kMixed);
    EXPECT_THROW((void)platform::openInput(dir, platform::nameIn(other, "MESSAGES.TXT"), f), platform::UnlistedName);
    EXPECT_THROW((void)platform::checkOutput(dir, platform::nameIn(dir, "*.NDX")), platform::UnlistedName);
    // The names it was opened for, in any case, are answered.
    EXPECT_EQ(platform::checkOutput(dir, platform::nameIn(dir, "012.ndx")), std::error_code());
    EXPECT_EQ(platform::openInput(dir, platform::nameIn(dir, "messages.txt"), f), std::errc::no_such_file_or_directory);
}

TEST_F(InPacket, RemoveFileDeletesOnlyARegularFile) {
    make({"-MESSAGES.DAT", "OTHER.DAT", "BRINDLEX.TMP/", "messages.txt>../outside"});
    Folder dir = openHere();
    EXPECT_EQ(platform::removeFile(dir, platform::nameIn(dir, "MESSAGES.DAT")), std::errc::permission_denied);
    EXPECT_EQ(platform::removeFile(dir, platform::nameIn(dir, "BRINDLEX.TMP")), std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::removeFile(dir, platform::nameIn(dir, "MESSAGES.TXT")), std::errc::no_such_file_or_directory);
    EXPECT_EQ(entries(), (std::set<std::string>{"MESSAGES.DAT", "OTHER.DAT", "BRINDLEX.TMP", "messages.txt"}));
    EXPECT_EQ(readBytes("../outside"), "outside");
}

TEST_F(InPacket, RemoveOrdinaryDeletesTheFileOpenInputWouldReadIfThereIsOne) {
    make({"messages.dat", "Messages.Dat", "-MESSAGES.TXT", "BRINDLEX.TMP/", "index.ndx>../outside"});
    Folder dir = openHere();
    EXPECT_EQ(platform::removeOrdinary(dir, platform::nameIn(dir, "MESSAGES.DAT")), std::error_code());
    EXPECT_EQ(platform::removeOrdinary(dir, platform::nameIn(dir, "MESSAGES.TXT")), std::errc::permission_denied);
    for (const char* none : {"BRINDLEX.TMP", "INDEX.NDX"}) {
        EXPECT_EQ(platform::removeOrdinary(dir, platform::nameIn(dir, none)), std::error_code()) << none;
    }
    EXPECT_EQ(entries(), (std::set<std::string>{"messages.dat", "MESSAGES.TXT", "BRINDLEX.TMP", "index.ndx"}));
    EXPECT_EQ(readBytes("../outside"), "outside");
}

}  // namespace
