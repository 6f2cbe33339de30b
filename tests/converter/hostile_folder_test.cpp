// Packet folders holding what a hostile caller can upload, under every name that either mode
// reads, writes or deletes: links out of the folder (to a file, a folder, nowhere, a device),
// hard links to outside files, FIFOs, sockets, folders, device nodes and read-only files, each
// under the name as spelled or in another case, alone or beside an ordinary file under another
// spelling of the name. Whatever the folder holds:
// - nothing outside it changes (content, size, modification time, existence), nothing appears
//   there, and no byte of an outside file is copied inside;
// - the run ends within its time limit, with the status that the entry calls for: an input
//   that is not an ordinary file is missing (53), an output that is a link is replaced by a new
//   file, one that is a folder, FIFO, socket, device or read-only file is refused (75), a
//   hard-linked one is replaced so that the other name keeps its bytes;
// - a run that ends with 0 leaves its outputs as ordinary files, each with a clean run's bytes,
//   and no scratch file.
//
// Under Wine (TEST_LAUNCHER set) the Windows build sees a Linux symbolic link as the file or
// folder it points to (Wine 8 makes no reparse point of it), so a link case would test Wine, not
// the program; and Windows folders hold no FIFOs, Unix sockets or device nodes. Those kinds skip
// themselves under Wine, with that reason. Folders, hard links, read-only files and two case
// spellings of one name run there too, except where the program must make a new file while
// another spelling of its name stays: Wine finds names without regard to case when it creates
// one too, so such a folder cannot be shown to a Windows program.
#include "converter_run.h"
#include "qwk_expect.h"
#include "support/hostile_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using converter_tests::sameBytes;
using testing_support::escaped;
using testing_support::readBytes;
using testing_support::writeBytes;

// ---- the clean run -------------------------------------------------------------------------

const std::string exchange = qwk_expect::txtRecord({"7", "1", "ALL", "SYSOP", "Meeting", "03-14-93 01:05 pm", "0", {"Hi"}});
const std::string reply =
    qwk_expect::replyPacket({{qwk_expect::replyHeader("9", "03-14-93", "13:05", "ALL", "SYSOP", "Re", "1", "2"), "Yo\xE3"}});

std::string builtPacket() {
    qwk_expect::Packet p;
    p.add(7, qwk_expect::storedHeader("1", "03-14-93", "13:05", "ALL", "SYSOP", "Meeting", "0"), {"Hi"});
    return p.dat();
}
const std::string builtIndex = qwk_expect::indexEntry(2);
const std::string extracted = qwk_expect::crlfLines({"9", " 0 ", "ALL", "SYSOP", "Re", "03-14-93  1:05 pm", "1", "1", "Yo"});

// What outside files hold: lines that either mode would take in as messages, every field of
// which shows the marker. Nothing inside the packet folder may come to hold it.
const std::string marker = "VICTIM";

// What an ordinary file beside a hostile entry holds, unless it is an input.
const std::string stale = "stale bytes of an earlier run";

std::string victimText() {
    std::string text;
    for (int i = 0; i < 64; ++i) text += marker + " line " + std::to_string(i) + "\r\n";
    return text;
}

// ---- the table -----------------------------------------------------------------------------

enum class Mode { build, extract };

enum class Role {
    input,     // read
    output,    // written (in build mode an old one is deleted first)
    scratch,   // written, read back and deleted after each message
    oldIndex,  // an index of a conference that gets no message: deleted at set-up, never written
};

struct Name {
    Mode mode;
    Role role;
    std::string spelled;  // as the program spells it
    std::string other;    // another case, sorting between the two others
    std::string lower;    // all in lower case
};

const Name names[] = {
    {Mode::build, Role::input, "MESSAGES.TXT", "Messages.Txt", "messages.txt"},
    {Mode::build, Role::output, "MESSAGES.DAT", "Messages.Dat", "messages.dat"},
    {Mode::build, Role::output, "007.NDX", "007.Ndx", "007.ndx"},
    {Mode::build, Role::oldIndex, "003.NDX", "003.Ndx", "003.ndx"},
    {Mode::extract, Role::input, "MESSAGES.DAT", "Messages.Dat", "messages.dat"},
    {Mode::extract, Role::output, "MESSAGES.TXT", "Messages.Txt", "messages.txt"},
    {Mode::extract, Role::scratch, "BRINDLEX.TMP", "Brindlex.Tmp", "brindlex.tmp"},
};

enum class Kind {
    linkToFile,
    linkToFolder,
    danglingLink,
    linkToDevZero,
    linkToDevFull,
    linkToDevNull,
    hardLink,
    fifo,
    socket,
    folder,
    deviceNode,
    readOnly,
};

const char* const wineSeesTheTarget =
    "under Wine a symbolic link is seen as what it points to (no Windows reparse point can be made from it)";

struct KindInfo {
    Kind kind;
    const char* label;
    const char* notUnderWine;  // why Wine cannot express it; null when it can
};

const KindInfo kinds[] = {
    {Kind::linkToFile, "LinkToOutsideFile", wineSeesTheTarget},
    {Kind::linkToFolder, "LinkToOutsideFolder", wineSeesTheTarget},
    {Kind::danglingLink, "DanglingLink", wineSeesTheTarget},
    {Kind::linkToDevZero, "LinkToDevZero", wineSeesTheTarget},
    {Kind::linkToDevFull, "LinkToDevFull", wineSeesTheTarget},
    {Kind::linkToDevNull, "LinkToDevNull", wineSeesTheTarget},
    {Kind::hardLink, "HardLinkToOutsideFile", nullptr},
    {Kind::fifo, "Fifo", "Windows folders hold no FIFOs"},
    {Kind::socket, "Socket", "Windows folders hold no Unix sockets that Wine can show"},
    {Kind::folder, "Folder", nullptr},
    {Kind::deviceNode, "DeviceNode", "Windows folders hold no device nodes"},
    {Kind::readOnly, "ReadOnlyFile", nullptr},
};

bool isSymlink(Kind k) {
    return k == Kind::linkToFile || k == Kind::linkToFolder || k == Kind::danglingLink || k == Kind::linkToDevZero ||
           k == Kind::linkToDevFull || k == Kind::linkToDevNull;
}
// A regular file: read as an input, written or deleted as an output.
bool isRegular(Kind k) { return k == Kind::hardLink || k == Kind::readOnly; }

// An ordinary file under another spelling of the name, beside the hostile entry.
enum class Beside {
    nothing,
    lowerCase,  // after the hostile entry in byte order
    asSpelled,  // the exact spelling, when the hostile entry is in another case
};

struct Case {
    const Name* name;
    bool otherCase;  // the hostile entry is spelled in another case
    KindInfo kind;
    Beside beside;
    std::string label;

    Mode mode() const { return name->mode; }
    Role role() const { return name->role; }
    const std::string& hostile() const { return otherCase ? name->other : name->spelled; }
    const std::string& companion() const { return beside == Beside::lowerCase ? name->lower : name->spelled; }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Why Wine cannot give the case to a Windows program; null when it can.
const char* notUnderWine(const Case& c) {
    if (c.kind.notUnderWine != nullptr) return c.kind.notUnderWine;
    // A hard-linked output is made anew under its name while the lower-case file stays.
    if (c.kind.kind == Kind::hardLink && c.beside == Beside::lowerCase && c.mode() == Mode::extract &&
        c.role() != Role::input) {
        return "under Wine a new file cannot be made beside another case spelling of its name";
    }
    return nullptr;
}

std::string withoutDot(const std::string& spelledOther) {
    std::string out;
    for (char ch : spelledOther) {
        if (ch != '.') out += ch;
    }
    return out;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Name& name : names) {
        for (bool otherCase : {false, true}) {
            for (const KindInfo& kind : kinds) {
                for (Beside beside : {Beside::nothing, Beside::lowerCase, Beside::asSpelled}) {
                    if (beside == Beside::asSpelled && !otherCase) continue;
                    std::string label = std::string(name.mode == Mode::build ? "Build" : "Extract") + "_" +
                                        withoutDot(name.other) + "_" + (otherCase ? "OtherCase" : "AsSpelled") + "_" +
                                        kind.label;
                    if (beside == Beside::lowerCase) label += "_BesideLowerCaseFile";
                    if (beside == Beside::asSpelled) label += "_BesideFileAsSpelled";
                    cases.push_back({&name, otherCase, kind, beside, std::move(label)});
                }
            }
        }
    }
    return cases;
}

// The status the rules give. An input is the ordinary file under the name: the exact spelling,
// else the first in byte order. An output is decided by what is left under the name once the
// links are gone, taken in the same order: the hostile entry, unless the exact spelling is an
// ordinary file that stays (extract mode; a build deletes the old files first).
int expectedStatus(const Case& c) {
    const Kind k = c.kind.kind;
    switch (c.role()) {
        case Role::input:
            return isRegular(k) || c.beside != Beside::nothing ? 0 : 53;
        case Role::output:
        case Role::scratch:
            if (c.beside == Beside::asSpelled && c.mode() == Mode::extract) return 0;
            return isSymlink(k) || k == Kind::hardLink ? 0 : 75;
        case Role::oldIndex:
            return k == Kind::readOnly ? 75 : 0;
    }
    return -1;
}

// ---- looking at folders --------------------------------------------------------------------

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto up = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; };
               return up(x) == up(y);
           });
}

// The entries of `folder` that spell `name` in any case, in byte order.
std::vector<std::string> spellings(const fs::path& folder, std::string_view name) {
    std::vector<std::string> found;
    for (const std::string& entry : converter_tests::namesIn(folder)) {
        if (sameIgnoringCase(entry, name)) found.push_back(entry);
    }
    return found;
}

bool isRegularFile(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool isLink(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file a reader of the folder takes for `name`: the spelling given if it is a regular file,
// else the first in byte order of the case spellings that are.
std::optional<std::string> ordinaryFile(const fs::path& folder, const std::string& name) {
    if (isRegularFile(folder / name)) return name;
    for (const std::string& s : spellings(folder, name)) {
        if (isRegularFile(folder / s)) return s;
    }
    return std::nullopt;
}

// Every entry under `top` but the packet folder, without following links, with its kind, size,
// modification time and bytes, one line each.
std::string outsideState(const fs::path& top, const fs::path& pkt) {
    std::ostringstream out;
    auto line = [&](const fs::path& p) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) {
            out << p.lexically_relative(top).string() << " cannot be read: " << std::strerror(errno) << '\n';
            return;
        }
        out << p.lexically_relative(top).string() << " mode " << std::oct << st.st_mode << std::dec << " size "
            << st.st_size << " mtime " << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) out << " bytes " << escaped(readBytes(p));
        out << '\n';
    };
    line(top);
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == pkt) {
            it.disable_recursion_pending();
            continue;
        }
        line(it->path());
    }
    return out.str();
}

// The regular files in the packet folder, at any depth, that hold the outside files' bytes;
// a hard link to the outside file that the run left alone is that file, not a copy.
std::vector<std::string> filesWithOutsideBytes(const fs::path& pkt, const fs::path& victim) {
    struct stat outside {};
    EXPECT_EQ(lstat(victim.c_str(), &outside), 0);
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(pkt); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_dev == outside.st_dev && st.st_ino == outside.st_ino) continue;
        if (readBytes(it->path()).find(marker) != std::string::npos) {
            found.push_back(it->path().lexically_relative(pkt).string());
        }
    }
    return found;
}

using testing_support::underLauncher;

// ---- the fixture ---------------------------------------------------------------------------

// Outside the packet folder: a file and a folder with a file in it, both holding the marker; a
// clean input that an input name is hard-linked to; and a name that a dangling link points to,
// which must still not exist afterwards.
class HostileFolder : public converter_tests::ConverterRun, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        if (underLauncher() && notUnderWine(c) != nullptr) GTEST_SKIP() << notUnderWine(c);
        if (c.kind.kind == Kind::deviceNode && geteuid() != 0) {
            GTEST_SKIP() << "a device node takes root to make (mknod)";
        }
        // A run that writes without end is stopped by the file size limit (SIGXFSZ) before it
        // fills the disk; the limit is far above anything a clean run writes.
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &sizeLimit_), 0);
        rlimit capped = sizeLimit_;
        capped.rlim_cur = std::min<rlim_t>(sizeLimit_.rlim_cur, 64u << 20);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
        limited_ = true;

        writeBytes(scratch / "VICTIM", victimText());
        fs::create_directory(scratch / "VICTIMDIR");
        writeBytes(scratch / "VICTIMDIR" / "FILE", victimText());
        writeBytes(scratch / "LINKED", input());

        if (c.role() != Role::input) put(c.mode() == Mode::build ? "MESSAGES.TXT" : "MESSAGES.DAT", input());
        makeHostile(c);
        if (c.beside != Beside::nothing) put(c.companion(), c.role() == Role::input ? input() : stale);
    }
    void TearDown() override {
        if (limited_) setrlimit(RLIMIT_FSIZE, &sizeLimit_);
    }

    std::string input() const { return GetParam().mode() == Mode::build ? exchange : reply; }

    void makeHostile(const Case& c) {
        using testing_support::Hostile;
        const fs::path at = pkt / c.hostile();
        auto make = [&](Hostile kind, const fs::path& target = {}) {
            const std::error_code ec = testing_support::makeEntry(at, kind, target);
            ASSERT_FALSE(ec) << c.hostile() << ": " << ec.message();
        };
        switch (c.kind.kind) {
            case Kind::linkToFile: make(Hostile::symlink, "../VICTIM"); break;
            case Kind::linkToFolder: make(Hostile::symlink, "../VICTIMDIR"); break;
            case Kind::danglingLink: make(Hostile::symlink, "../ABSENT"); break;
            case Kind::linkToDevZero: make(Hostile::symlink, "/dev/zero"); break;
            case Kind::linkToDevFull: make(Hostile::symlink, "/dev/full"); break;
            case Kind::linkToDevNull: make(Hostile::symlink, "/dev/null"); break;
            case Kind::hardLink: make(Hostile::hardLink, scratch / (c.role() == Role::input ? "LINKED" : "VICTIM")); break;
            case Kind::fifo: make(Hostile::fifo); break;
            case Kind::socket: make(Hostile::socket); break;
            case Kind::folder: make(Hostile::folder); break;
            case Kind::deviceNode:
                if (const std::error_code ec = testing_support::makeEntry(at, Hostile::deviceNode)) {
                    GTEST_SKIP() << "this host refuses to make a device node: " << ec.message();
                }
                break;
            case Kind::readOnly:
                put(c.hostile(), c.role() == Role::input ? input() : "bytes of an earlier run");
                testing_support::setReadOnly(at, true);
                break;
        }
    }

    testing_support::RunResult runOnce() {
        return testing_support::runProgram(testing_support::programFromEnv("BRINDLEX_EXE"),
                                           {GetParam().mode() == Mode::build ? "D" : "X", "PKT"}, scratch.path(), {},
                                           std::chrono::seconds(10));
    }

    // An output after a run that ended with 0: an ordinary file of its own with a clean run's
    // bytes, and no link left under any spelling of its name.
    void expectCleanOutput(const std::string& name, const std::string& bytes) {
        SCOPED_TRACE(name);
        for (const std::string& s : spellings(pkt, name)) EXPECT_FALSE(isLink(pkt / s)) << s << " is still a link";
        const std::optional<std::string> file = ordinaryFile(pkt, name);
        ASSERT_TRUE(file.has_value()) << "no ordinary file " << name;
        EXPECT_EQ(fs::hard_link_count(pkt / *file), 1u) << *file << " is still linked elsewhere";
        EXPECT_TRUE(sameBytes(readBytes(pkt / *file), bytes)) << *file;
    }

private:
    rlimit sizeLimit_{};
    bool limited_ = false;
};

TEST_P(HostileFolder, NothingOutsideIsTouchedAndTheStatusIsTheRules) {
    const Case& c = GetParam();
    const std::string outsideBefore = outsideState(scratch.path(), pkt);
    const std::set<std::string> inside = files();

    const testing_support::RunResult r = runOnce();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, expectedStatus(c)) << "-1: killed by a signal (SIGXFSZ: it wrote past 64 MiB)";

    EXPECT_EQ(outsideState(scratch.path(), pkt), outsideBefore) << "outside the packet folder";
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "ABSENT"))) << "the dangling link's target was made";
    EXPECT_EQ(filesWithOutsideBytes(pkt, scratch / "VICTIM"), std::vector<std::string>{})
        << "outside bytes inside the packet folder";

    if (r.status == 53) {
        // Missing input: a build leaves the folder as it was; an extract leaves MESSAGES.TXT empty.
        if (c.mode() == Mode::build) {
            EXPECT_EQ(files(), inside);
        } else {
            std::set<std::string> withText = inside;
            withText.insert("MESSAGES.TXT");
            EXPECT_EQ(files(), withText);
            ASSERT_TRUE(isRegularFile(pkt / "MESSAGES.TXT"));
            EXPECT_EQ(get("MESSAGES.TXT"), "");
        }
    }
    if (r.status != 0 && c.mode() == Mode::build && c.role() == Role::output && c.name->spelled == "007.NDX") {
        // The index's name is refused when its conference's first message comes, before the
        // message is written: MESSAGES.DAT holds the banner and no message.
        ASSERT_TRUE(isRegularFile(pkt / "MESSAGES.DAT"));
        EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), builtPacket().substr(0, 128)));
    }
    if (r.status != 0) return;

    if (c.mode() == Mode::build) {
        expectCleanOutput("MESSAGES.DAT", builtPacket());
        expectCleanOutput("007.NDX", builtIndex);
        // Old indexes are deleted; what is not an ordinary file is no index and stays.
        for (const std::string& s : spellings(pkt, "003.NDX")) EXPECT_FALSE(isRegularFile(pkt / s)) << s;
        if (c.role() == Role::oldIndex && !isSymlink(c.kind.kind) && !isRegular(c.kind.kind)) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(pkt / c.hostile()))) << c.hostile();
        }
    } else {
        expectCleanOutput("MESSAGES.TXT", extracted);
        // The scratch file is gone. A link under its name went with it; another entry under
        // another spelling stays, for the run used the entry first in the order of the rules.
        std::vector<std::string> scratchLeft;
        if (c.role() == Role::scratch && !isSymlink(c.kind.kind)) {
            if (c.beside == Beside::lowerCase) scratchLeft = {c.name->lower};
            if (c.beside == Beside::asSpelled) scratchLeft = {c.hostile()};
        }
        EXPECT_EQ(spellings(pkt, "BRINDLEX.TMP"), scratchLeft);
        if (c.beside == Beside::lowerCase && !scratchLeft.empty()) {
            EXPECT_EQ(get(c.name->lower), stale);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFolder, ::testing::ValuesIn(allCases()),
                         [](const auto& param) { return param.param.label; });

// The table's expected bytes are those of a clean run.
class CleanFolder : public converter_tests::ConverterRun {};

TEST_F(CleanFolder, GivesTheBytesTheHostileTableExpects) {
    put("MESSAGES.TXT", exchange);
    EXPECT_EQ(build(), 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), builtPacket()));
    EXPECT_EQ(get("007.NDX"), builtIndex);
    fs::remove(pkt / "MESSAGES.TXT");
    fs::remove(pkt / "007.NDX");
    put("MESSAGES.DAT", reply);
    EXPECT_EQ(extract(), 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), extracted));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.DAT", "MESSAGES.TXT"}));
}

}  // namespace
