// The packet folder's rules, the same on every host: which entry a name stands for, what may be
// opened as an input or an output, and what is deleted. The hosts only list, look up, open,
// delete and truncate (host_calls.h).
#include "platform/host.h"

#include "platform/ascii.h"
#include "platform/busy_retry.h"
#include "platform/dos_pattern.h"
#include "platform/host_calls.h"
#include "platform/path_text.h"
#include "platform/spelling.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

namespace folder_detail {

bool isOrdinary(const FolderEntry& e) { return e.kind == EntryKind::regular && !e.hidden; }
bool isRegular(const FolderEntry& e) { return e.kind == EntryKind::regular; }
bool isLink(const FolderEntry& e) { return e.kind == EntryKind::link; }
bool isWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

// A single name of the folder's patterns and the case variants of it that the listing found.
struct Single {
    std::string_view name;
    std::vector<FolderEntry> variants;
};

// What the listing saw of the ordinary files that a wildcard pattern matches and that it does not
// keep: enough for findFirst and for the cut of a deletion, whatever their number.
struct Counted {
    std::size_t count = 0;
    std::string lowestWritable;  // the lowest in byte order of those not read-only; empty for none
    std::string lowestReadOnly;  // the lowest in byte order of the read-only ones; empty for none

    void add(const FolderEntry& e) {
        ++count;
        std::string& lowest = e.readOnly ? lowestReadOnly : lowestWritable;
        if (lowest.empty() || e.name < lowest) lowest = e.name;
    }
};

// The spellings met of the names asked about one by one that a wildcard pattern matches, in a
// table of fixed size (64 KiB) whatever their number: each spelling marks one bit, chosen by a
// hash of its bytes. A mark only says that the spelling may be in the folder; the host is asked
// before anything is done with it, so that two spellings sharing a bit cost a look-up, never an
// answer. Each wildcard pattern has a table of its own, made anew by the second reading of a
// deletion of its matches from what that reading leaves.
class SpellingMarks {
public:
    void open() { words_.assign(wordCount, 0); }
    void clear() {
        if (any_) std::fill(words_.begin(), words_.end(), 0);
        any_ = false;
    }
    void markAll() {
        std::fill(words_.begin(), words_.end(), ~std::uint64_t{0});
        any_ = !words_.empty();
    }
    void mark(std::string_view spelling) {
        if (words_.empty()) return;
        words_[bit(spelling) / 64] |= std::uint64_t{1} << (bit(spelling) % 64);
        any_ = true;
    }
    // Whether any spelling is marked: with none, a look-up needs no spelling tried.
    bool any() const { return any_; }
    bool marked(std::string_view spelling) const {
        return any_ && (words_[bit(spelling) / 64] >> (bit(spelling) % 64) & 1) != 0;
    }

private:
    static constexpr std::size_t bitCount = std::size_t{1} << 19;
    static constexpr std::size_t wordCount = bitCount / 64;
    static std::size_t bit(std::string_view spelling) {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : spelling) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<std::size_t>((h ^ (h >> 29)) % bitCount);
    }
    std::vector<std::uint64_t> words_;
    bool any_ = false;
};

// The most letters of a name asked about one by one that a wildcard matches: its case spellings,
// 4,096 at most, are each looked for among the marks.
constexpr std::size_t maxOneByOneLetters = 12;

std::size_t letterCount(std::string_view name) {
    return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), isAsciiLetter));
}

// The listing's rule of what it marks, where names are asked about one by one: every spelling a
// wildcard pattern matches that such a name could have. The marks take the same room whatever
// they hold.
bool markable(std::string_view name) { return letterCount(name) <= maxOneByOneLetters; }

// The cut of a deletion of the ordinary files a pattern matches: the first read-only one in byte
// order stops it; the files before it go, the others stay, and the deletion is refused. Computed
// once from the listing and asked by both readings.
class DeletionCut {
public:
    void meetReadOnly(const std::string& name) {
        if (!name.empty() && (cut_.empty() || name < cut_)) cut_ = name;
    }
    // Whether the deletion reaches `name`.
    bool reaches(std::string_view name) const { return cut_.empty() || name < cut_; }
    bool goes(const FolderEntry& e) const { return !e.readOnly && reaches(e.name); }
    // A read-only file where the deletion reaches (made read-only since the listing) refuses it.
    bool refusedBy(const FolderEntry& e) const { return e.readOnly && reaches(e.name); }
    bool stopped() const { return !cut_.empty(); }

private:
    std::string cut_;
};

}  // namespace folder_detail

using namespace folder_detail;

// An entry of the folder's table of names (a FolderName is its place): the name as asked and
// what it stands for, resolved once.
struct Named {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::string name;
    std::error_code nameCheck;   // checkDosName of the name, made once
    std::size_t single = none;   // the single name it spells, its place among the singles
    std::size_t pattern = none;  // for a wildcard pattern, its place among the patterns
};

struct Folder::State {
    host::FolderHold handle;
    std::uint32_t number = 0;        // the folder's number among those the run opened
    std::vector<Named> named;        // the table of names; the patterns first, in their order
    std::string hostPath;
    FolderNames names;
    std::vector<Single> singles;     // one per single name of names.patterns
    std::vector<Counted> counted;    // one per pattern, used for the wildcard ones
    std::vector<SpellingMarks> marks;  // one per pattern, for the wildcard ones when names.oneByOne is set

    // Marks a spelling asked about one by one in the tables of the wildcard patterns that match it.
    void mark(std::string_view spelling) {
        for (std::size_t i = 0; i < names.patterns.size(); ++i) {
            if (isWildcard(names.patterns[i]) && matchesDosPattern(names.patterns[i], spelling)) marks[i].mark(spelling);
        }
    }
    bool marked(std::string_view spelling) const {
        for (std::size_t i = 0; i < names.patterns.size(); ++i) {
            if (marks[i].marked(spelling)) return true;
        }
        return false;
    }
    bool anyMarked() const {
        return std::any_of(marks.begin(), marks.end(), [](const SpellingMarks& m) { return m.any(); });
    }
    std::vector<std::string> written;  // the names asked one by one that the run created
    unsigned waitBudget = runWaitBudget;  // milliseconds of waiting left to the run

    // The table's entry of a FolderName of this folder; nameAt one that is no wildcard pattern.
    const Named& at(FolderName n) const;
    const Named& nameAt(FolderName n) const;
};

Folder::Folder() noexcept = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;
Folder::~Folder() = default;

namespace {

[[noreturn]] void unlisted(std::string_view what) {
    throw UnlistedName("the packet folder was not opened for " + std::string(what));
}

}  // namespace

const Named& Folder::State::at(FolderName n) const {
    const std::uint32_t place = FolderAccess::place(n);
    if (FolderAccess::folderOf(n) != number || place >= named.size()) throw UnlistedName("a name of another packet folder");
    return named[place];
}
const Named& Folder::State::nameAt(FolderName n) const {
    const Named& entry = at(n);
    if (entry.pattern != Named::none) unlisted(entry.name + " as a single name");
    return entry;
}

Folder::State& FolderAccess::open(Folder& d) {
    d.state_ = std::make_unique<Folder::State>();
    return *d.state_;
}

Folder::State& FolderAccess::state(const Folder& d) {
    if (!d.state_) throw UnlistedName("the packet folder is not open");
    return *d.state_;
}
const host::FolderHandle& FolderAccess::handle(const Folder& d) { return *state(d).handle; }
const std::string& FolderAccess::hostPath(const Folder& d) { return state(d).hostPath; }
std::vector<std::string> FolderAccess::keptNames(const Folder& d) {
    std::vector<std::string> names;
    for (const Single& single : state(d).singles) {
        for (const FolderEntry& e : single.variants) names.push_back(e.name);
    }
    return names;
}

namespace {

Folder::State& stateOf(const Folder& dir) { return FolderAccess::state(dir); }

// ---- the variants of a name ------------------------------------------------------------------------

// The entries under a name asked about one by one, in all its case spellings: the listing's own
// for a single name; for a name that a wildcard matches, what the host finds under the marked
// spellings. Changes made through it (an entry deleted, a file created) are the listing's.
class Variants {
public:
    // With `checkName`, a name that is no single DOS name is failure(), and nothing is looked up.
    Variants(const Folder& dir, FolderName asked, bool checkName = false)
        : dir_(dir), state_(stateOf(dir)), named_(state_.nameAt(asked)) {
        if (checkName && named_.nameCheck) {
            failure_ = named_.nameCheck;
            return;
        }
        if (named_.single != Named::none) {
            kept_ = &state_.singles[named_.single].variants;
            return;
        }
        lookUpMarked(named_.name);
    }

    // The name as asked.
    const std::string& name() const { return named_.name; }
    std::vector<FolderEntry>& entries() { return kept_ != nullptr ? *kept_ : found_; }
    // The name's failure of checkDosName (when asked), or the host's failure to look up a marked
    // spelling: no answer about the name.
    const std::error_code& failure() const { return failure_; }

    // The place of the entry the name stands for among those `accept` takes (spellingWins);
    // npos for none.
    template <typename Accept>
    std::size_t choose(Accept accept) {
        const std::string& name = named_.name;
        const std::vector<FolderEntry>& all = entries();
        std::size_t chosen = npos;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!accept(all[i])) continue;
            if (chosen == npos || spellingWins(name, all[i].name, all[chosen].name)) chosen = i;
        }
        return chosen;
    }

    // The entry of that spelling was deleted.
    void deleted(const std::string& spelling) {
        std::vector<FolderEntry>& all = entries();
        const auto it = std::find_if(all.begin(), all.end(), [&](const FolderEntry& e) { return e.name == spelling; });
        if (it == all.end()) return;
        if (kept_ == nullptr) recount(*it, -1);
        all.erase(it);
    }

    // A regular file of that spelling was created by the run.
    void created(const std::string& spelling) {
        const FolderEntry made{spelling, EntryKind::regular, false, false};
        if (kept_ != nullptr) {
            kept_->push_back(made);
            return;
        }
        state_.mark(spelling);
        state_.written.push_back(spelling);
        recount(made, +1);
        found_.push_back(made);
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    void lookUpMarked(std::string_view name) {
        if (!state_.anyMarked()) return;
        std::vector<std::size_t> letters;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (isAsciiLetter(name[i])) letters.push_back(i);
        }
        std::string spelling(name);
        for (std::size_t mask = 0; mask < (std::size_t{1} << letters.size()); ++mask) {
            for (std::size_t k = 0; k < letters.size(); ++k) {
                const char c = name[letters[k]];
                spelling[letters[k]] = (mask >> k & 1) != 0 ? asciiLower(c) : asciiUpper(c);
            }
            if (!state_.marked(spelling)) continue;
            FolderEntry e;
            const std::error_code ec = host::statEntry(dir_, spelling, e);
            if (!ec) {
                found_.push_back(std::move(e));
            } else if (ec != std::errc::no_such_file_or_directory && !failure_) {
                failure_ = ec;
            }
        }
    }

    // The counts of the wildcard patterns that match an ordinary file deleted or created.
    void recount(const FolderEntry& e, int change) {
        if (!isOrdinary(e)) return;
        const auto& patterns = state_.names.patterns;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!isWildcard(patterns[i]) || !matchesDosPattern(patterns[i], e.name)) continue;
            std::size_t& count = state_.counted[i].count;
            if (change > 0) {
                ++count;
            } else if (count > 0) {
                --count;
            }
        }
    }

    const Folder& dir_;
    Folder::State& state_;
    const Named& named_;
    std::vector<FolderEntry>* kept_ = nullptr;
    std::vector<FolderEntry> found_;
    std::error_code failure_;
};

// ---- the host's calls, each try judged as the first ---------------------------------------------

// What a try after a wait acts on. The first try takes the entry that the listing chose for
// `asked`; a later one makes that choice again where the folder may have changed meanwhile: when
// the name's exact spelling has appeared and `accept` takes it, the first try would have chosen
// it. `met` is what the folder holds under the spelling chosen now.
template <typename Accept>
std::error_code rechoose(const Folder& dir, std::string_view asked, std::string& spelling, FolderEntry& met,
                         Accept accept) {
    if (spelling != asked) {
        FolderEntry exact;
        if (!host::statEntry(dir, std::string(asked), exact) && accept(exact)) {
            spelling = exact.name;
            met = std::move(exact);
            return {};
        }
    }
    return host::statEntry(dir, spelling, met);
}

// The host's open of an entry, waited for while the file is in use. Every try is judged by what
// it opened, the first as each later one: an entry opened without following a link that is no
// regular file is refused for writing and missing for reading, and so is a link or a folder
// that the open would not take; a read-only file is refused for writing. A try after a wait
// chooses the spelling again (rechoose), so `spelling` is the entry opened.
std::error_code openListed(const Folder& dir, std::string_view asked, std::string& spelling, bool write,
                           host::Creation creation, File& out, host::OpenedFile& opened) {
    const std::error_code refused =
        write ? accessDenied() : std::make_error_code(std::errc::no_such_file_or_directory);
    const std::error_code ec = retryWhileInUse(stateOf(dir).waitBudget, [&](bool afterWait) -> std::error_code {
        if (afterWait && creation == host::Creation::existing) {
            FolderEntry met;
            if (auto gone = rechoose(dir, asked, spelling, met, [&](const FolderEntry& e) {
                    return write ? !isLink(e) : isOrdinary(e);
                })) {
                return gone;
            }
        }
        File file;
        if (auto failed = host::openEntry(dir, spelling, write, creation, file, opened)) return failed;
        if (!opened.regular || (write && opened.readOnly)) return refused;
        out = std::move(file);
        return {};
    });
    if (ec && (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::is_a_directory)) return refused;
    return ec;
}

// The one delete of the folder's entries. `accept` says what kind of entry the call deletes (a
// regular file, an ordinary one, a link); it is asked of the listed entry on the first try and of
// what the folder holds under the name on each try after a wait (rechoose), so that nothing
// swapped in during the waits is deleted that the first try would have left: another kind of
// entry is not the file to delete, and a read-only file is permission_denied, as on the first try.
// A folder is refused.
//
// The one rule for a file already gone: on the first try, the listing was wrong about it, and
// the delete fails with no_such_file_or_directory for the caller to judge; on a try after a wait
// (no entry that `accept` takes under the name) the file is deleted: the deletion that was
// pending when the first try met it, or whoever held it, did what the delete was to do.
//
// `lookAgain` asks the host to look after a delete reported done (host::removeEntry); a deletion
// of many files passes it over and reads the folder once afterwards instead.
template <typename Accept>
std::error_code deleteListed(const Folder& dir, std::string_view asked, const FolderEntry& entry, Accept accept,
                             bool lookAgain = true) {
    if (!accept(entry)) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (entry.readOnly) return accessDenied();
    const std::error_code ec = retryWhileInUse(stateOf(dir).waitBudget, [&](bool afterWait) -> std::error_code {
        if (!afterWait) return host::removeEntry(dir, entry, lookAgain);
        std::string spelling = entry.name;
        FolderEntry met;
        const std::error_code looked = rechoose(dir, asked, spelling, met, accept);
        if (looked == std::errc::no_such_file_or_directory || (!looked && !accept(met))) return {};  // gone
        if (looked) return looked;
        if (met.readOnly) return accessDenied();
        return host::removeEntry(dir, met, lookAgain);
    });
    if (ec && ec == std::errc::is_a_directory) return accessDenied();
    return ec;
}

// Deletes the entry at `at` under `asked` by `accept`, and takes it out of the listing.
template <typename Accept>
std::error_code removeVariant(const Folder& dir, Variants& variants, std::string_view asked, std::size_t at,
                              Accept accept) {
    const FolderEntry entry = variants.entries()[at];
    if (auto ec = deleteListed(dir, asked, entry, accept)) return ec;
    variants.deleted(entry.name);
    return {};
}

// Creates the file exclusively, spelled as `name`, and adds it to the listing.
std::error_code createVariant(const Folder& dir, Variants& variants, const std::string& name, File& out) {
    host::OpenedFile opened;
    std::string spelling = name;
    if (auto ec = openListed(dir, name, spelling, true, host::Creation::exclusive, out, opened)) return ec;
    variants.created(name);
    return {};
}

// What refuses an output under an entry that is no link: a folder, a special file, a read-only file.
std::error_code refusedOutput(const FolderEntry& entry) {
    if (entry.kind != EntryKind::regular || entry.readOnly) return accessDenied();
    return {};
}

// ---- the two readings ------------------------------------------------------------------------------


// Whether the name (in any case) is one of the single names, whose entries the listing keeps.
bool isSingle(const Folder::State& state, std::string_view name) {
    return std::any_of(state.singles.begin(), state.singles.end(),
                       [&](const Single& single) { return equalsIgnoringCase(single.name, name); });
}

// The listing's rule of what it keeps: the entries under the single names are kept; of the other
// names a pattern matches, those asked about one by one are marked, and the ordinary files are
// counted under each wildcard pattern that matches them.
class ListingSink final : public host::EntrySink {
public:
    explicit ListingSink(Folder::State& state) : state_(state) {}

    bool wanted(std::string_view name) override {
        const auto& patterns = state_.names.patterns;
        return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return matchesDosPattern(p, name); });
    }
    std::error_code add(FolderEntry entry) override {
        for (Single& single : state_.singles) {
            if (equalsIgnoringCase(single.name, entry.name)) {
                single.variants.push_back(std::move(entry));
                return {};
            }
        }
        if (markable(entry.name)) state_.mark(entry.name);
        if (!isOrdinary(entry)) return {};
        const auto& patterns = state_.names.patterns;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (isWildcard(patterns[i]) && matchesDosPattern(patterns[i], entry.name)) state_.counted[i].add(entry);
        }
        return {};
    }

private:
    Folder::State& state_;
};

// The second reading, by removeMatching: every ordinary file that the pattern matches, other than
// the single names' (deleted from the listing) and the files the run wrote, is deleted as this
// reading sees it where the cut lets it go, whichever reading first met it; what is left is
// counted anew, and the names asked one by one marked anew in the pattern's table (with those
// the run wrote, which this reading passes over).
class DeletingSink final : public host::EntrySink {
public:
    DeletingSink(const Folder& dir, std::string_view pattern, const DeletionCut& cut, SpellingMarks& marks, bool lookAgain)
        : dir_(dir), state_(stateOf(dir)), pattern_(pattern), cut_(cut), marks_(marks), lookAgain_(lookAgain) {}

    bool wanted(std::string_view name) override {
        if (!matchesDosPattern(pattern_, name) || isSingle(state_, name)) return false;
        return std::find(state_.written.begin(), state_.written.end(), name) == state_.written.end();
    }
    std::error_code add(FolderEntry entry) override {
        if (isOrdinary(entry) && cut_.goes(entry)) {
            const std::error_code ec = deleteListed(dir_, entry.name, entry, isOrdinary, lookAgain_);
            // A file gone since this reading saw it needs no deleting.
            if (ec == std::errc::no_such_file_or_directory) return {};
            if (!ec) deletedAny_ = true;
            return ec;
        }
        if (markable(entry.name)) marks_.mark(entry.name);
        if (!isOrdinary(entry)) return {};
        if (cut_.refusedBy(entry)) refused_ = true;
        left_.add(entry);
        return {};
    }

    const Counted& left() const { return left_; }
    bool refused() const { return refused_; }
    bool deletedAny() const { return deletedAny_; }

private:
    const Folder& dir_;
    Folder::State& state_;
    std::string_view pattern_;
    const DeletionCut& cut_;
    SpellingMarks& marks_;  // the pattern's table, made anew
    bool lookAgain_;
    Counted left_;
    bool refused_ = false;
    bool deletedAny_ = false;
};

}  // namespace

// ---- the calls -----------------------------------------------------------------------------------

std::error_code openFolder(std::string_view dosFolder, const FolderNames& names, Folder& out) {
    static std::uint32_t opened = 0;  // the folders the run opened
    Folder dir;
    Folder::State& state = FolderAccess::open(dir);
    state.number = ++opened;
    state.names = names;
    for (std::size_t i = 0; i < names.patterns.size(); ++i) {
        const std::string_view p = names.patterns[i];
        Named named{std::string(p), {}, Named::none, Named::none};
        if (isWildcard(p)) {
            named.pattern = i;
        } else {
            named.nameCheck = checkDosName(p);
            named.single = state.singles.size();
            state.singles.push_back({p, {}});
        }
        state.named.push_back(std::move(named));
    }
    state.counted.resize(names.patterns.size());
    state.marks.resize(names.patterns.size());
    if (names.oneByOne != nullptr) {
        for (std::size_t i = 0; i < names.patterns.size(); ++i) {
            if (isWildcard(names.patterns[i])) state.marks[i].open();
        }
    }
    if (auto ec = host::openFolderHandle(dosFolder, state.handle, state.hostPath)) return ec;
    ListingSink sink(state);
    if (auto ec = host::listFolder(dir, sink)) return ec;
    out = std::move(dir);
    return {};
}

FolderName nameIn(const Folder& dir, std::string_view name) {
    Folder::State& state = stateOf(dir);
    const std::size_t patternCount = state.names.patterns.size();
    for (std::size_t i = 0; i < patternCount; ++i) {
        if (state.named[i].name == name) return FolderAccess::name(state.number, static_cast<std::uint32_t>(i));
    }
    if (isWildcard(name)) unlisted(name);
    Named named{std::string(name), checkDosName(name), Named::none, Named::none};
    for (std::size_t i = 0; i < state.singles.size(); ++i) {
        if (equalsIgnoringCase(state.singles[i].name, name)) named.single = i;
    }
    if (named.single == Named::none) {
        const auto& patterns = state.names.patterns;
        const bool matched = std::any_of(patterns.begin(), patterns.end(),
                                         [&](std::string_view p) { return isWildcard(p) && matchesDosPattern(p, name); });
        if (!matched || state.names.oneByOne == nullptr || !state.names.oneByOne(name) ||
            letterCount(name) > maxOneByOneLetters) {
            unlisted(name);
        }
    }
    state.named.push_back(std::move(named));
    return FolderAccess::name(state.number, static_cast<std::uint32_t>(state.named.size() - 1));
}

bool findFirst(const Folder& dir, FolderName pattern) {
    const Folder::State& state = stateOf(dir);
    const Named& named = state.at(pattern);
    if (named.pattern == Named::none) {
        Variants variants(dir, pattern);
        return !variants.failure() && variants.choose(isOrdinary) != Variants::npos;
    }
    if (state.counted[named.pattern].count > 0) return true;
    const std::string_view p = named.name;
    return std::any_of(state.singles.begin(), state.singles.end(), [&](const Single& single) {
        return std::any_of(single.variants.begin(), single.variants.end(),
                           [&](const FolderEntry& e) { return isOrdinary(e) && matchesDosPattern(p, e.name); });
    });
}

std::error_code openInput(Folder& dir, FolderName asked, File& out) {
    Variants variants(dir, asked, true);
    const std::string& name = variants.name();
    if (variants.failure()) return variants.failure();
    const std::size_t at = variants.choose(isOrdinary);
    if (at == Variants::npos) return std::make_error_code(std::errc::no_such_file_or_directory);
    host::OpenedFile opened;
    std::string spelling = variants.entries()[at].name;
    return openListed(dir, name, spelling, false, host::Creation::existing, out, opened);
}

std::error_code openOutput(Folder& dir, FolderName asked, OutputMode mode, File& out) {
    Variants variants(dir, asked, true);
    const std::string& name = variants.name();
    if (variants.failure()) return variants.failure();
    // The links among the name's case variants go first, in the order they would be chosen.
    for (std::size_t at; (at = variants.choose(isLink)) != Variants::npos;) {
        if (auto ec = removeVariant(dir, variants, variants.entries()[at].name, at, isLink)) return ec;
    }
    const std::size_t at = variants.choose([](const FolderEntry&) { return true; });
    if (at == Variants::npos) return createVariant(dir, variants, name, out);
    if (auto ec = refusedOutput(variants.entries()[at])) return ec;

    std::string spelling = variants.entries()[at].name;
    File file;
    host::OpenedFile opened;
    if (auto ec = openListed(dir, name, spelling, true, host::Creation::existing, file, opened)) return ec;
    if (opened.links > 1) {
        // Written in place, the file would change under its other names too.
        (void)closeFile(file);
        const FolderEntry met{spelling, EntryKind::regular, false, false};
        if (auto ec = deleteListed(dir, spelling, met, isRegular)) return ec;
        variants.deleted(spelling);
        return createVariant(dir, variants, spelling, out);
    }
    if (mode == OutputMode::replace) {
        if (auto ec = host::truncateFile(file)) return ec;
    }
    out = std::move(file);
    return {};
}

std::error_code checkOutput(const Folder& dir, FolderName asked) {
    // The links among the name's case variants are the ones that openOutput removes first.
    Variants variants(dir, asked, true);
    if (variants.failure()) return variants.failure();
    const std::size_t at = variants.choose([](const FolderEntry& e) { return !isLink(e); });
    return at == Variants::npos ? std::error_code() : refusedOutput(variants.entries()[at]);
}

namespace {

// Deletes the entry that `accept` chooses under `name`; `none` when there is none.
template <typename Accept>
std::error_code removeChosen(Folder& dir, FolderName asked, Accept accept, std::error_code none) {
    Variants variants(dir, asked, true);
    if (variants.failure()) return variants.failure();
    const std::size_t at = variants.choose(accept);
    if (at == Variants::npos) return none;
    return removeVariant(dir, variants, variants.name(), at, accept);
}

}  // namespace

std::error_code removeFile(Folder& dir, FolderName name) {
    return removeChosen(dir, name, isRegular, std::make_error_code(std::errc::no_such_file_or_directory));
}

std::error_code removeOrdinary(Folder& dir, FolderName name) { return removeChosen(dir, name, isOrdinary, {}); }

namespace {

// One reading of the folder that deletes what the cut lets go of the pattern's matches
// (DeletingSink), and counts and marks anew what it leaves.
std::error_code deletingReading(const Folder& dir, std::size_t at, const DeletionCut& cut, bool lookAgain,
                                bool& deleted, bool& refused) {
    Folder::State& state = stateOf(dir);
    const std::string_view pattern = state.names.patterns[at];
    SpellingMarks& marks = state.marks[at];
    marks.clear();
    for (const std::string& made : state.written) {
        if (matchesDosPattern(pattern, made)) marks.mark(made);
    }
    DeletingSink sink(dir, pattern, cut, marks, lookAgain);
    if (auto ec = host::listFolder(dir, sink)) {
        // Where the reading stopped, the names it had not reached keep no mark: every spelling
        // is marked, so that each is looked up by the host.
        marks.markAll();
        return ec;
    }
    state.counted[at] = sink.left();
    deleted = sink.deletedAny();
    refused = refused || sink.refused();
    return {};
}

}  // namespace

std::error_code removeMatching(Folder& dir, FolderName asked) {
    Folder::State& state = stateOf(dir);
    const Named& named = state.at(asked);
    const bool wildcard = named.pattern != Named::none;
    const std::size_t at = wildcard ? named.pattern : 0;
    const std::string_view pattern = named.name;

    // The kept entries that the pattern matches: those of the single names (or of the one name).
    // Each with the place of its single name.
    std::vector<std::pair<FolderEntry, std::size_t>> kept;
    if (wildcard) {
        for (std::size_t i = 0; i < state.singles.size(); ++i) {
            for (const FolderEntry& e : state.singles[i].variants) {
                if (isOrdinary(e) && matchesDosPattern(pattern, e.name)) kept.emplace_back(e, i);
            }
        }
    } else {
        Variants variants(dir, asked);
        if (variants.failure()) return variants.failure();
        for (const FolderEntry& e : variants.entries()) {
            if (isOrdinary(e)) kept.emplace_back(e, named.single);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first.name < b.first.name; });

    DeletionCut cut;
    if (wildcard) cut.meetReadOnly(state.counted[at].lowestReadOnly);
    for (const auto& [e, single] : kept) {
        if (e.readOnly) cut.meetReadOnly(e.name);
    }
    for (const auto& [e, single] : kept) {
        if (!cut.goes(e)) continue;
        const std::error_code ec = deleteListed(dir, e.name, e, isOrdinary);
        if (ec && ec != std::errc::no_such_file_or_directory) return ec;
        if (single == Named::none) continue;  // a name looked up, not kept
        std::vector<FolderEntry>& variants = state.singles[single].variants;
        const std::string& gone = e.name;  // clang 14 captures no structured binding
        const auto it = std::find_if(variants.begin(), variants.end(), [&gone](const FolderEntry& v) { return v.name == gone; });
        if (it != variants.end()) variants.erase(it);
    }

    bool refused = cut.stopped();
    if (wildcard) {
        // A second reading deletes the files not kept: every time where names are asked about
        // one by one (so that one made since the first reading is deleted too), else when the
        // listing counted one the cut lets go.
        Counted& counted = state.counted[at];
        if (state.names.oneByOne != nullptr || (!counted.lowestWritable.empty() && cut.reaches(counted.lowestWritable))) {
            bool deleted = false;
            if (auto ec = deletingReading(dir, at, cut, false, deleted, refused)) return ec;
            // Where a delete reported done may leave the file standing, one more reading deletes
            // what still stands, each delete looked at (and a file in use waited for).
            if (deleted && host::deletesMayStand()) {
                if (auto ec = deletingReading(dir, at, cut, true, deleted, refused)) return ec;
            }
        }
    }
    return refused ? accessDenied() : std::error_code();
}

}  // namespace platform
