#include "packet_folder.h"

#include "converter/failure.h"
#include "converter/packet_builder.h"
#include "converter/reply_extractor.h"
#include "converter/converter_run.h"
#include "fuzz_support.h"
#include "platform/host.h"
#include "support/hostile_entry.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz_bench {

namespace fs = std::filesystem;
using testing_support::Hostile;

namespace {

// ---- the states ---------------------------------------------------------------------------

struct Names {
    std::string input;
    std::array<std::string, 2> outputs;
    std::string unrelated;  // a name the mode never asks about
};

const Names& namesOf(Mode mode) {
    static const Names build{"MESSAGES.TXT", {"MESSAGES.DAT", "000.NDX"}, "BRINDLEX.TMP"};
    static const Names extract{"MESSAGES.DAT", {"MESSAGES.TXT", "BRINDLEX.TMP"}, "000.NDX"};
    return mode == Mode::build ? build : extract;
}

// 0: as the program spells it; 1: lower case; 2: each part capitalised ("Messages.Dat").
std::string spelled(const std::string& name, int spelling) {
    std::string s = name;
    bool start = true;
    for (char& c : s) {
        const bool upper = spelling == 0 || (spelling == 2 && start);
        if (c >= 'A' && c <= 'Z' && !upper) c = static_cast<char>(c - 'A' + 'a');
        start = c == '.';
    }
    return s;
}

constexpr std::array clutterKinds = {Kind::old,        Kind::readOnly, Kind::hardLink, Kind::fileLink,
                                     Kind::folderLink, Kind::danglingLink, Kind::zeroLink, Kind::fifo,
                                     Kind::socket,     Kind::device,   Kind::folder};

bool isLink(Kind k) {
    return k == Kind::fileLink || k == Kind::folderLink || k == Kind::danglingLink || k == Kind::zeroLink;
}
bool isOrdinary(Kind k) { return k == Kind::old || k == Kind::readOnly || k == Kind::hardLink; }

// What an entry under one of the mode's output names makes the run do, and what becomes of it.
// The outputs that every run opens (MESSAGES.DAT to build, MESSAGES.TXT to extract) refuse or
// replace the entry whatever the input; an index or the scratch file only when the input has a
// message of that conference, or any message.
State outputState(Mode mode, std::size_t output, const std::string& name, Kind kind) {
    const Names& n = namesOf(mode);
    const bool always = output == 0;
    const bool buildIndex = mode == Mode::build && output == 1;
    State s;
    s.entries.push_back({n.input, Kind::input, Fate::kept});
    Fate fate = Fate::gone;
    if (kind == Kind::readOnly) {
        // A read-only index is refused when the old indexes are deleted, before any message.
        if (always || buildIndex) {
            s.expect = Expect::refused;
        } else {
            s.expect = Expect::sameOrRefused;
        }
        s.status = brindlex::statusPathFileAccessError;
        fate = Fate::kept;
    } else if (isOrdinary(kind)) {
        // Old indexes are deleted at the start; an old scratch file only when a message needs it.
        fate = always || buildIndex ? Fate::gone : Fate::either;
    } else if (isLink(kind)) {
        fate = always ? Fate::gone : Fate::either;
    } else {
        s.expect = always ? Expect::refused : Expect::sameOrRefused;
        s.status = brindlex::statusPathFileAccessError;
        fate = Fate::kept;
    }
    s.entries.push_back({name, kind, fate});
    return s;
}

std::vector<State> makeStates(Mode mode) {
    const Names& n = namesOf(mode);
    std::vector<State> all;
    const auto add = [&](std::vector<Placed> entries, Expect expect = Expect::same, int status = 0) {
        all.push_back({std::move(entries), expect, status});
    };
    constexpr int notFound = brindlex::statusFileNotFound;

    add({{n.input, Kind::input, Fate::kept}});

    // The input in another spelling, read-only, as a second name of a file outside, only behind
    // a link; beside it, ordinary files under other spellings (the exact spelling wins).
    for (int sp = 0; sp < 3; ++sp) {
        const std::string name = spelled(n.input, sp);
        if (sp != 0) add({{name, Kind::input, Fate::kept}});
        add({{name, Kind::inputReadOnly, Fate::kept}});
        add({{name, Kind::inputHardLink, Fate::kept}});
        add({{name, Kind::inputLink, Fate::kept}}, Expect::refused, notFound);
    }
    add({{n.input, Kind::input, Fate::kept}, {spelled(n.input, 1), Kind::old, Fate::kept}});
    add({{n.input, Kind::input, Fate::kept}, {spelled(n.input, 2), Kind::readOnly, Fate::kept}});
    add({{n.input, Kind::input, Fate::kept}, {spelled(n.input, 1), Kind::hardLink, Fate::kept}});
    // Of two case variants, neither spelled exactly, the lower in byte order wins.
    add({{spelled(n.input, 2), Kind::input, Fate::kept}, {spelled(n.input, 1), Kind::old, Fate::kept}});

    // Under the input's name something that is no ordinary file: alone it is not found; beside
    // an ordinary input (in another spelling) it is never looked at.
    for (Kind k : clutterKinds) {
        if (isOrdinary(k)) continue;
        for (int sp = 0; sp < 3; ++sp) {
            const std::string name = spelled(n.input, sp);
            add({{name, k, Fate::kept}}, Expect::refused, notFound);
            add({{spelled(n.input, sp == 0 ? 1 : 0), Kind::input, Fate::kept}, {name, k, Fate::kept}});
        }
    }

    // Under each output name, in each spelling, each kind of entry.
    for (std::size_t o = 0; o < 2; ++o) {
        for (Kind k : clutterKinds) {
            for (int sp = 0; sp < 3; ++sp) all.push_back(outputState(mode, o, spelled(n.outputs[o], sp), k));
        }
    }

    // A name the mode never asks about is never touched.
    for (Kind k : clutterKinds) {
        for (int sp = 0; sp < 2; ++sp) add({{n.input, Kind::input, Fate::kept}, {spelled(n.unrelated, sp), k, Fate::kept}});
    }

    // Several case variants of a name at once.
    const std::string& out = n.outputs[0];
    add({{n.input, Kind::input, Fate::kept},
         {spelled(out, 0), Kind::fileLink, Fate::gone},
         {spelled(out, 1), Kind::danglingLink, Fate::gone},
         {spelled(out, 2), Kind::folderLink, Fate::gone}});
    add({{n.input, Kind::input, Fate::kept},
         {spelled(out, 0), Kind::zeroLink, Fate::gone},
         {spelled(out, 1), Kind::old, Fate::gone},
         {spelled(out, 2), Kind::fileLink, Fate::gone}});
    if (mode == Mode::build) {
        // The old file is deleted; the FIFO beside it is then the name's only entry.
        add({{n.input, Kind::input, Fate::kept}, {spelled(out, 0), Kind::old, Fate::gone}, {spelled(out, 1), Kind::fifo, Fate::kept}},
            Expect::refused, brindlex::statusPathFileAccessError);
        add({{n.input, Kind::input, Fate::kept},
             {"001.NDX", Kind::old, Fate::gone},
             {"002.ndx", Kind::hardLink, Fate::gone},
             {"003.Ndx", Kind::fileLink, Fate::either}});
        // Old indexes under names no index of a build has, which the listing only counts: the
        // ordinary ones are deleted by the second reading of the folder, a link or a folder
        // among them is left as it is.
        add({{n.input, Kind::input, Fate::kept},
             {"OLD.NDX", Kind::old, Fate::gone},
             {"a.b.ndx", Kind::hardLink, Fate::gone},
             {"LINK.NDX", Kind::fileLink, Fate::kept},
             {"ROOM.NDX", Kind::folder, Fate::kept}});
    } else {
        // The exact spelling is taken in place; the read-only variant beside it is left alone.
        add({{n.input, Kind::input, Fate::kept}, {spelled(out, 0), Kind::old, Fate::gone}, {spelled(out, 1), Kind::readOnly, Fate::kept}});
        add({{n.input, Kind::input, Fate::kept},
             {spelled(out, 1), Kind::danglingLink, Fate::gone},
             {spelled(out, 2), Kind::hardLink, Fate::gone}});
        add({{n.input, Kind::input, Fate::kept},
             {"brindlex.tmp", Kind::old, Fate::either},
             {"BRINDLEX.TMP", Kind::fileLink, Fate::either},
             {"Brindlex.Tmp", Kind::danglingLink, Fate::either}});
    }
    return all;
}

// ---- reading a folder without opening anything but regular files ----------------------------

std::string readRegular(const fs::path& file) {
    std::string bytes;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fuzz_support::broken("cannot read a file of the scratch folder");
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fuzz_support::broken("cannot read a file of the scratch folder");
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Entry describe(const fs::path& path) {
    struct ::stat st {};
    Entry e;
    if (::lstat(path.c_str(), &st) != 0) fuzz_support::broken("cannot describe an entry of the scratch folder");
    e.readOnly = (st.st_mode & S_IWUSR) == 0;
    e.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
        e.type = Entry::regular;
        e.bytes = readRegular(path);
    } else if (S_ISLNK(st.st_mode)) {
        e.type = Entry::link;
        e.bytes = fs::read_symlink(path).string();
    } else if (S_ISDIR(st.st_mode)) {
        e.type = Entry::folder;
        for (const auto& [name, inner] : listFolder(path)) e.bytes += name + '\n' + inner.bytes + '\n';
    } else if (S_ISFIFO(st.st_mode)) {
        e.type = Entry::fifo;
    } else if (S_ISSOCK(st.st_mode)) {
        e.type = Entry::socket;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        e.type = Entry::device;
    }
    return e;
}

void writeFile(const fs::path& file, std::string_view bytes) { fuzz_support::writeWhole(file, bytes); }

void readOnly(const fs::path& file) {
    if (::chmod(file.c_str(), 0444) != 0) std::abort();
}

void make(const fs::path& at, testing_support::Hostile kind, const fs::path& target = {}) {
    if (testing_support::makeEntry(at, kind, target)) std::abort();
}

// The bytes of an output left by an earlier run: longer than most outputs and not whole
// records, so that a file written in place without being emptied shows.
const std::string& oldBytes() {
    static const std::string bytes = [] {
        std::string s;
        while (s.size() < 20000) s += "an earlier run left this\r\n0\r\n\xE3\xE3 and it is not whole records\r\n";
        return s;
    }();
    return bytes;
}
constexpr std::string_view victimBytes = "the board's own file outside the packet folder\n";

}  // namespace

const std::vector<State>& states(Mode mode) {
    static const std::vector<State> build = makeStates(Mode::build);
    static const std::vector<State> extract = makeStates(Mode::extract);
    return mode == Mode::build ? build : extract;
}

const State& stateFor(Mode mode, std::uint8_t byte) {
    const std::vector<State>& all = states(mode);
    return all[byte % all.size()];
}

Listing listFolder(const fs::path& folder) {
    Listing listing;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) fuzz_support::broken("cannot list the scratch folder");
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        listing[name] = describe(folder / name);
    }
    ::closedir(dir);
    return listing;
}

Bench::Bench(Mode mode)
    : mode_(mode),
      root_(fuzz_support::scratchFolder() / (mode == Mode::build ? "build" : "extract")),
      packet_(root_ / "pkt"),
      outside_(root_ / "outside") {}

void Bench::setUp(const State& state, std::string_view input) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    if (ec) std::abort();
    fs::create_directories(packet_);
    fs::create_directories(outside_ / "room");
    writeFile(outside_ / "victim", victimBytes);
    writeFile(outside_ / "room" / "file", victimBytes);
    for (const Placed& p : state.entries) place(p, input);
    placed_ = listFolder(packet_);
    outsideBefore_.clear();
    for (const auto& e : fs::recursive_directory_iterator(outside_)) {
        outsideBefore_[e.path().lexically_relative(outside_).string()] = describe(e.path());
    }
}

void Bench::place(const Placed& p, std::string_view input) const {
    const fs::path at = packet_ / p.name;
    switch (p.kind) {
    case Kind::input: writeFile(at, input); break;
    case Kind::inputReadOnly:
        writeFile(at, input);
        readOnly(at);
        break;
    case Kind::inputHardLink:
        writeFile(outside_ / "held", input);
        make(at, Hostile::hardLink, outside_ / "held");
        break;
    case Kind::inputLink:
        writeFile(outside_ / "held", input);
        make(at, Hostile::symlink, outside_ / "held");
        break;
    case Kind::old: writeFile(at, oldBytes()); break;
    case Kind::readOnly:
        writeFile(at, oldBytes());
        readOnly(at);
        break;
    case Kind::hardLink: make(at, Hostile::hardLink, outside_ / "victim"); break;
    case Kind::fileLink: make(at, Hostile::symlink, outside_ / "victim"); break;
    case Kind::folderLink: make(at, Hostile::symlink, "../outside/room"); break;
    case Kind::danglingLink: make(at, Hostile::symlink, outside_ / "absent"); break;
    case Kind::zeroLink: make(at, Hostile::symlink, "/dev/zero"); break;
    case Kind::fifo: make(at, Hostile::fifo); break;
    case Kind::socket: make(at, Hostile::socket); break;
    case Kind::device:
        // Without root, a FIFO stands in: a special file all the same.
        if (testing_support::makeEntry(at, Hostile::deviceNode)) make(at, Hostile::fifo);
        break;
    case Kind::folder:
        make(at, Hostile::folder);
        writeFile(at / "inner", oldBytes());
        break;
    }
}

int Bench::run() const {
    return brindlex::runConverter(std::string(mode_ == Mode::build ? "D " : "X ") + packet_.string());
}

std::string Bench::outsideChanged() const {
    std::map<std::string, Entry> now;
    for (const auto& e : fs::recursive_directory_iterator(outside_)) {
        now[e.path().lexically_relative(outside_).string()] = describe(e.path());
    }
    for (const auto& [name, before] : outsideBefore_) {
        const auto it = now.find(name);
        if (it == now.end()) return "outside, " + name + " is gone";
        if (!it->second.sameAs(before)) return "outside, " + name + " changed";
    }
    for (const auto& [name, e] : now) {
        if (!outsideBefore_.contains(name)) return "outside, " + name + " was created";
    }
    for (const auto& e : fs::directory_iterator(root_)) {
        if (e.path() != packet_ && e.path() != outside_) return "beside the packet folder, " + e.path().filename().string() + " was created";
    }
    return {};
}

}  // namespace fuzz_bench
