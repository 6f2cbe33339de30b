// The packet folder's rules, the same on every host: which entry a name stands for, what may be
// opened as an input or an output, and what is deleted. The hosts only list, open, delete and
// truncate (host_calls.h).
#include "platform/host.h"

#include "platform/ascii.h"
#include "platform/busy_retry.h"
#include "platform/dos_pattern.h"
#include "platform/host_calls.h"
#include "platform/path_text.h"
#include "platform/spelling.h"

#include <algorithm>
#include <utility>

namespace platform {

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, File::invalid)),
      host_(std::move(other.host_)),
      names_(other.names_),
      entries_(std::move(other.entries_)),
      unlisted_(std::move(other.unlisted_)),
      waitBudget_(other.waitBudget_) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ != File::invalid) host::closeFolderHandle(handle_);
        handle_ = std::exchange(other.handle_, File::invalid);
        host_ = std::move(other.host_);
        names_ = other.names_;
        entries_ = std::move(other.entries_);
        unlisted_ = std::move(other.unlisted_);
        waitBudget_ = other.waitBudget_;
    }
    return *this;
}

Folder::~Folder() {
    if (handle_ != File::invalid) host::closeFolderHandle(handle_);
}

namespace {

using Place = Folder::Entries::iterator;

bool isOrdinary(const FolderEntry& e) { return e.kind == EntryKind::regular && !e.hidden; }
bool isLink(const FolderEntry& e) { return e.kind == EntryKind::link; }

bool isWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

// The key under which a name and all its case variants are found in the listing.
std::string placeKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = asciiUpper(c);
    return key;
}

// Whether a name (in any case) is asked about one by one, so that the listing keeps its entries.
bool isAsked(const FolderNames& names, std::string_view name) {
    bool matched = false;
    for (std::string_view p : names.patterns) {
        if (!isWildcard(p)) {
            if (equalsIgnoringCase(p, name)) return true;
        } else if (!matched) {
            matched = matchesDosPattern(p, name);
        }
    }
    return matched && names.oneByOne != nullptr && names.oneByOne(name);
}

[[noreturn]] void unlisted(std::string_view what) {
    throw UnlistedName("the packet folder was not opened for " + std::string(what));
}

// The name's key, after checking that the folder was opened for the name.
std::string askedKey(const Folder& dir, std::string_view name) {
    if (!isAsked(dir.names(), name)) unlisted(name);
    return placeKey(name);
}

// The place among the folder's patterns of a wildcard pattern it was opened for.
std::size_t wildcardPlace(const Folder& dir, std::string_view pattern) {
    const auto& patterns = dir.names().patterns;
    const auto it = std::find(patterns.begin(), patterns.end(), pattern);
    if (it == patterns.end()) unlisted(pattern);
    return static_cast<std::size_t>(it - patterns.begin());
}

void addEntry(Folder& dir, FolderEntry entry) {
    std::string key = placeKey(entry.name);
    FolderAccess::entries(dir).emplace(std::move(key), std::move(entry));
}

// The lower in byte order of `name` and `lowest` (empty for none yet) becomes `lowest`.
void keepLowest(std::string& lowest, const std::string& name) {
    if (lowest.empty() || name < lowest) lowest = name;
}

void countUnlisted(Folder::Unlisted& unlisted, const FolderEntry& e) {
    unlisted.any = true;
    keepLowest(e.readOnly ? unlisted.lowestReadOnly : unlisted.lowestWritable, e.name);
}

// Whether `e` is the better choice for a name than `than` (spellingWins).
bool choosesBefore(std::string_view name, const FolderEntry& e, const FolderEntry& than) {
    return spellingWins(name, e.name, than.name);
}

// The entry a name stands for among the entries that `accept` takes (spellingWins); end() when
// there is none.
template <typename Entries, typename Accept>
auto choose(Entries& entries, const Folder& dir, std::string_view name, Accept accept) {
    auto chosen = entries.end();
    const auto [first, last] = entries.equal_range(askedKey(dir, name));
    for (auto it = first; it != last; ++it) {
        if (!accept(it->second)) continue;
        if (chosen == entries.end() || choosesBefore(name, it->second, chosen->second)) chosen = it;
    }
    return chosen;
}

template <typename Accept>
Place choosePlace(Folder& dir, std::string_view name, Accept accept) {
    return choose(FolderAccess::entries(dir), dir, name, accept);
}

template <typename Accept>
const FolderEntry* chooseEntry(const Folder& dir, std::string_view name, Accept accept) {
    const auto it = choose(dir.entries(), dir, name, accept);
    return it == dir.entries().end() ? nullptr : &it->second;
}

const FolderEntry* ordinaryEntry(const Folder& dir, std::string_view name) {
    return chooseEntry(dir, name, isOrdinary);
}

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
std::error_code openListed(Folder& dir, std::string_view asked, std::string& spelling, bool write,
                           host::Creation creation, File& out, host::OpenedFile& opened) {
    const std::error_code refused =
        write ? accessDenied() : std::make_error_code(std::errc::no_such_file_or_directory);
    const std::error_code ec = retryWhileInUse(FolderAccess::waitBudget(dir), [&](bool afterWait) -> std::error_code {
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
    if (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::is_a_directory) return refused;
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
template <typename Accept>
std::error_code deleteListed(Folder& dir, std::string_view asked, const FolderEntry& entry, Accept accept) {
    if (!accept(entry)) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (entry.readOnly) return accessDenied();
    const std::error_code ec = retryWhileInUse(FolderAccess::waitBudget(dir), [&](bool afterWait) -> std::error_code {
        if (!afterWait) return host::removeEntry(dir, entry);
        std::string spelling = entry.name;
        FolderEntry met;
        const std::error_code looked = rechoose(dir, asked, spelling, met, accept);
        if (looked == std::errc::no_such_file_or_directory || (!looked && !accept(met))) return {};  // gone
        if (looked) return looked;
        if (met.readOnly) return accessDenied();
        return host::removeEntry(dir, met);
    });
    if (ec == std::errc::is_a_directory) return accessDenied();
    return ec;
}

bool isRegular(const FolderEntry& e) { return e.kind == EntryKind::regular; }

// Deletes the entry under `asked` by `rule` and takes it out of the listing.
template <typename Rule>
std::error_code removeListed(Folder& dir, std::string_view asked, Place place, Rule rule) {
    if (auto ec = deleteListed(dir, asked, place->second, rule)) return ec;
    FolderAccess::entries(dir).erase(place);
    return {};
}

// Creates the entry exclusively and adds it to the listing.
std::error_code createEntry(Folder& dir, const std::string& name, File& out) {
    host::OpenedFile opened;
    std::string spelling = name;
    if (auto ec = openListed(dir, name, spelling, true, host::Creation::exclusive, out, opened)) return ec;
    addEntry(dir, {name, EntryKind::regular, false, false});
    return {};
}

// What refuses an output under an entry that is no link: a folder, a special file, a read-only file.
std::error_code refusedOutput(const FolderEntry& entry) {
    if (entry.kind != EntryKind::regular || entry.readOnly) return accessDenied();
    return {};
}

// The first reading of the folder: the entries under names asked about one by one are kept, the
// ordinary files that only a wildcard pattern matches are counted.
class ListingSink final : public host::EntrySink {
public:
    explicit ListingSink(Folder& dir) : dir_(dir) {}

    bool wanted(std::string_view name) override {
        const auto& patterns = dir_.names().patterns;
        return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return matchesDosPattern(p, name); });
    }
    std::error_code add(FolderEntry entry) override {
        if (isAsked(dir_.names(), entry.name)) {
            addEntry(dir_, std::move(entry));
            return {};
        }
        if (!isOrdinary(entry)) return {};
        const auto& patterns = dir_.names().patterns;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (isWildcard(patterns[i]) && matchesDosPattern(patterns[i], entry.name)) {
                countUnlisted(FolderAccess::unlisted(dir_)[i], entry);
            }
        }
        return {};
    }

private:
    Folder& dir_;
};

// The second reading, by removeMatching: each ordinary file that the pattern matches, that is not
// kept among the entries and lies before `cut` in byte order (`cut` empty: every one) is deleted
// as this reading sees it; what is left is counted anew.
class DeletingSink final : public host::EntrySink {
public:
    DeletingSink(Folder& dir, std::string_view pattern, const std::string& cut) : dir_(dir), pattern_(pattern), cut_(cut) {}

    bool wanted(std::string_view name) override {
        return matchesDosPattern(pattern_, name) && !isAsked(dir_.names(), name);
    }
    std::error_code add(FolderEntry entry) override {
        if (!isOrdinary(entry)) return {};
        if (entry.readOnly || (!cut_.empty() && !(entry.name < cut_))) {
            if (entry.readOnly && (cut_.empty() || entry.name < cut_)) refused_ = true;  // read-only since the listing
            countUnlisted(left_, entry);
            return {};
        }
        const std::error_code ec = deleteListed(dir_, entry.name, entry, isOrdinary);
        return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
    }

    const Folder::Unlisted& left() const { return left_; }
    bool refused() const { return refused_; }

private:
    Folder& dir_;
    std::string_view pattern_;
    const std::string& cut_;
    Folder::Unlisted left_;
    bool refused_ = false;
};

}  // namespace

std::error_code openFolder(std::string_view dosFolder, const FolderNames& names, Folder& out) {
    Folder dir;
    FolderAccess::names(dir) = names;
    FolderAccess::waitBudget(dir) = runWaitBudget;
    FolderAccess::unlisted(dir).resize(names.patterns.size());
    if (auto ec = host::openFolderHandle(dosFolder, FolderAccess::handle(dir), FolderAccess::host(dir))) return ec;
    ListingSink sink(dir);
    if (auto ec = host::listFolder(dir, sink)) return ec;
    out = std::move(dir);
    return {};
}

bool findFirst(const Folder& dir, std::string_view pattern) {
    if (!isWildcard(pattern)) return ordinaryEntry(dir, pattern) != nullptr;
    if (FolderAccess::unlisted(dir)[wildcardPlace(dir, pattern)].any) return true;
    return std::any_of(dir.entries().begin(), dir.entries().end(), [&](const auto& filed) {
        return isOrdinary(filed.second) && matchesDosPattern(pattern, filed.second.name);
    });
}

std::error_code openInput(Folder& dir, std::string_view name, File& out) {
    if (auto ec = checkDosName(name)) return ec;
    const FolderEntry* entry = ordinaryEntry(dir, name);
    if (entry == nullptr) return std::make_error_code(std::errc::no_such_file_or_directory);
    host::OpenedFile opened;
    std::string spelling = entry->name;
    return openListed(dir, name, spelling, false, host::Creation::existing, out, opened);
}

std::error_code openOutput(Folder& dir, std::string_view name, OutputMode mode, File& out) {
    if (auto ec = checkDosName(name)) return ec;
    // The links among the name's case variants, in the order they would be chosen, found in one
    // walk however many variants the folder holds.
    auto& entries = FolderAccess::entries(dir);
    std::vector<Place> links;
    const auto [first, last] = entries.equal_range(askedKey(dir, name));
    for (Place it = first; it != last; ++it) {
        if (isLink(it->second)) links.push_back(it);
    }
    std::sort(links.begin(), links.end(), [&](Place a, Place b) { return choosesBefore(name, a->second, b->second); });
    for (Place link : links) {
        if (auto ec = removeListed(dir, link->second.name, link, isLink)) return ec;
    }
    const Place place = choosePlace(dir, name, [](const FolderEntry&) { return true; });
    if (place == entries.end()) return createEntry(dir, std::string(name), out);
    if (auto ec = refusedOutput(place->second)) return ec;

    std::string spelling = place->second.name;
    File file;
    host::OpenedFile opened;
    if (auto ec = openListed(dir, name, spelling, true, host::Creation::existing, file, opened)) return ec;
    if (opened.links > 1) {
        // Written in place, the file would change under its other names too.
        (void)closeFile(file);
        const FolderEntry met{spelling, EntryKind::regular, false, false};
        if (auto ec = deleteListed(dir, spelling, met, isRegular)) return ec;
        if (spelling == place->second.name) entries.erase(place);
        return createEntry(dir, spelling, out);
    }
    if (mode == OutputMode::replace) {
        if (auto ec = host::truncateFile(file)) return ec;
    }
    out = std::move(file);
    return {};
}

std::error_code checkOutput(const Folder& dir, std::string_view name) {
    if (auto ec = checkDosName(name)) return ec;
    // The links among the name's case variants are the ones that openOutput removes first.
    const FolderEntry* entry = chooseEntry(dir, name, [](const FolderEntry& e) { return !isLink(e); });
    return entry == nullptr ? std::error_code() : refusedOutput(*entry);
}

// Deletes the entry that `accept` chooses under `name`; `none` when there is none.
template <typename Accept>
std::error_code removeChosen(Folder& dir, std::string_view name, Accept accept, std::error_code none) {
    if (auto ec = checkDosName(name)) return ec;
    const Place place = choosePlace(dir, name, accept);
    if (place == dir.entries().end()) return none;
    return removeListed(dir, name, place, accept);
}

std::error_code removeFile(Folder& dir, std::string_view name) {
    return removeChosen(dir, name, isRegular,
                        std::make_error_code(std::errc::no_such_file_or_directory));
}

std::error_code removeOrdinary(Folder& dir, std::string_view name) { return removeChosen(dir, name, isOrdinary, {}); }

std::error_code removeMatching(Folder& dir, std::string_view pattern) {
    const bool wildcard = isWildcard(pattern);
    std::size_t at = 0;
    if (wildcard) {
        at = wildcardPlace(dir, pattern);
    } else {
        (void)askedKey(dir, pattern);
    }
    auto& entries = FolderAccess::entries(dir);
    std::vector<Place> kept;
    for (Place it = entries.begin(); it != entries.end(); ++it) {
        if (isOrdinary(it->second) && matchesDosPattern(pattern, it->second.name)) kept.push_back(it);
    }
    std::sort(kept.begin(), kept.end(), [](Place a, Place b) { return a->second.name < b->second.name; });

    // The first read-only file in byte order, among the kept entries and the others, is the cut:
    // what lies before it is deleted, and the deletion is then refused.
    std::string cut;
    if (wildcard) cut = FolderAccess::unlisted(dir)[at].lowestReadOnly;
    for (Place it : kept) {
        if (it->second.readOnly) {
            keepLowest(cut, it->second.name);
            break;
        }
    }
    for (Place it : kept) {
        if (!cut.empty() && !(it->second.name < cut)) break;
        const std::error_code ec = deleteListed(dir, it->second.name, it->second, isOrdinary);
        if (ec && ec != std::errc::no_such_file_or_directory) return ec;
        entries.erase(it);
    }

    bool refused = !cut.empty();
    if (wildcard) {
        Folder::Unlisted& unlisted = FolderAccess::unlisted(dir)[at];
        if (!unlisted.lowestWritable.empty() && (cut.empty() || unlisted.lowestWritable < cut)) {
            DeletingSink sink(dir, pattern, cut);
            if (auto ec = host::listFolder(dir, sink)) return ec;
            unlisted = sink.left();
            refused = refused || sink.refused();
        }
    }
    return refused ? accessDenied() : std::error_code();
}

}  // namespace platform
