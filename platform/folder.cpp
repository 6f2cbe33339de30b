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
      entries_(std::move(other.entries_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (handle_ != File::invalid) host::closeFolderHandle(handle_);
        handle_ = std::exchange(other.handle_, File::invalid);
        host_ = std::move(other.host_);
        entries_ = std::move(other.entries_);
    }
    return *this;
}

Folder::~Folder() {
    if (handle_ != File::invalid) host::closeFolderHandle(handle_);
}

namespace {

bool isOrdinary(const FolderEntry& e) { return e.kind == EntryKind::regular && !e.hidden; }

// The key under which a name and all its case variants are found in the listing.
std::string placeKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = asciiUpper(c);
    return key;
}

void addEntry(Folder& dir, FolderEntry entry) {
    std::string key = placeKey(entry.name);
    FolderAccess::entries(dir).emplace(std::move(key), std::move(entry));
}

// The entry a name stands for among the entries that `accept` takes (spellingWins); nullptr when
// there is none.
template <typename Accept>
const FolderEntry* chooseEntry(const Folder& dir, std::string_view name, Accept accept) {
    const FolderEntry* chosen = nullptr;
    const auto [first, last] = dir.entries().equal_range(placeKey(name));
    for (auto it = first; it != last; ++it) {
        const FolderEntry& e = it->second;
        if (!accept(e)) continue;
        if (chosen == nullptr || spellingWins(name, e.name, chosen->name)) chosen = &e;
    }
    return chosen;
}

const FolderEntry* ordinaryEntry(const Folder& dir, std::string_view name) {
    return chooseEntry(dir, name, isOrdinary);
}

// The host's open of an entry, waited for while the file is in use. A link or a folder that took
// the listed entry's place is no file: refused for writing, missing for reading.
std::error_code openListed(const Folder& dir, const std::string& name, bool write, host::Creation creation, File& out,
                           host::OpenedFile& opened) {
    const std::error_code ec =
        retryWhileInUse([&] { return host::openEntry(dir, name, write, creation, out, opened); });
    if (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::is_a_directory) {
        return write ? accessDenied() : std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return ec;
}

// The host's delete of an entry, waited for while the file is in use. A folder is refused; an
// entry found gone when the delete is tried again is deleted (by the deletion that was pending,
// or by whoever held it).
std::error_code deleteListed(const Folder& dir, const FolderEntry& entry) {
    bool retried = false;
    const std::error_code ec = retryWhileInUse([&] { return host::removeEntry(dir, entry); }, retried);
    if (ec == std::errc::is_a_directory) return accessDenied();
    if (retried && ec == std::errc::no_such_file_or_directory) return {};
    return ec;
}

// Takes the entry spelled `name` out of the listing.
void forget(Folder& dir, const std::string& name) {
    auto& entries = FolderAccess::entries(dir);
    auto [it, last] = entries.equal_range(placeKey(name));
    while (it != last && it->second.name != name) ++it;
    if (it != last) entries.erase(it);
}

std::error_code removeListed(Folder& dir, const FolderEntry& entry) {
    const FolderEntry gone = entry;  // `entry` lives in the listing that forget() changes
    if (auto ec = deleteListed(dir, gone)) return ec;
    forget(dir, gone.name);
    return {};
}

// Creates the entry exclusively and adds it to the listing.
std::error_code createEntry(Folder& dir, const std::string& name, File& out) {
    host::OpenedFile opened;
    if (auto ec = openListed(dir, name, true, host::Creation::exclusive, out, opened)) return ec;
    addEntry(dir, {name, EntryKind::regular, false, false});
    return {};
}

// What refuses an output under an entry that is no link: a folder, a special file, a read-only file.
std::error_code refusedOutput(const FolderEntry& entry) {
    if (entry.kind != EntryKind::regular || entry.readOnly) return accessDenied();
    return {};
}

bool isLink(const FolderEntry& e) { return e.kind == EntryKind::link; }

class PatternSink final : public host::EntrySink {
public:
    explicit PatternSink(std::span<const std::string_view> patterns, Folder& dir) : patterns_(patterns), dir_(dir) {}

    bool wanted(std::string_view name) override {
        return std::any_of(patterns_.begin(), patterns_.end(),
                           [&](std::string_view p) { return matchesDosPattern(p, name); });
    }
    void add(FolderEntry entry) override { addEntry(dir_, std::move(entry)); }

private:
    std::span<const std::string_view> patterns_;
    Folder& dir_;
};

}  // namespace

std::error_code openFolder(std::string_view dosFolder, std::span<const std::string_view> patterns, Folder& out) {
    Folder dir;
    if (auto ec = host::openFolderHandle(dosFolder, FolderAccess::handle(dir), FolderAccess::host(dir))) return ec;
    PatternSink sink(patterns, dir);
    if (auto ec = host::listFolder(dir, sink)) return ec;
    out = std::move(dir);
    return {};
}

bool findFirst(const Folder& dir, std::string_view pattern) {
    return std::any_of(dir.entries().begin(), dir.entries().end(), [&](const auto& filed) {
        return isOrdinary(filed.second) && matchesDosPattern(pattern, filed.second.name);
    });
}

std::error_code openInput(Folder& dir, std::string_view name, File& out) {
    if (auto ec = checkDosName(name)) return ec;
    const FolderEntry* entry = ordinaryEntry(dir, name);
    if (entry == nullptr) return std::make_error_code(std::errc::no_such_file_or_directory);
    File file;
    host::OpenedFile opened;
    if (auto ec = openListed(dir, entry->name, false, host::Creation::existing, file, opened)) return ec;
    // Whatever took the listed file's place since the listing is no ordinary file to read.
    if (!opened.regular) return std::make_error_code(std::errc::no_such_file_or_directory);
    out = std::move(file);
    return {};
}

std::error_code openOutput(Folder& dir, std::string_view name, OutputMode mode, File& out) {
    if (auto ec = checkDosName(name)) return ec;
    while (const FolderEntry* link = chooseEntry(dir, name, isLink)) {
        if (auto ec = removeListed(dir, *link)) return ec;
    }
    const FolderEntry* entry = chooseEntry(dir, name, [](const FolderEntry&) { return true; });
    if (entry == nullptr) return createEntry(dir, std::string(name), out);
    if (auto ec = refusedOutput(*entry)) return ec;

    const std::string spelling = entry->name;
    File file;
    host::OpenedFile opened;
    if (auto ec = openListed(dir, spelling, true, host::Creation::existing, file, opened)) return ec;
    if (!opened.regular) return accessDenied();
    if (opened.links > 1) {
        // Written in place, the file would change under its other names too.
        (void)closeFile(file);
        if (auto ec = removeListed(dir, *entry)) return ec;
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
    const FolderEntry* entry = chooseEntry(dir, name, accept);
    if (entry == nullptr) return none;
    if (entry->readOnly) return accessDenied();
    return removeListed(dir, *entry);
}

std::error_code removeFile(Folder& dir, std::string_view name) {
    return removeChosen(dir, name, [](const FolderEntry& e) { return e.kind == EntryKind::regular; },
                        std::make_error_code(std::errc::no_such_file_or_directory));
}

std::error_code removeOrdinary(Folder& dir, std::string_view name) { return removeChosen(dir, name, isOrdinary, {}); }

std::error_code removeMatching(Folder& dir, std::string_view pattern) {
    std::vector<FolderEntry> doomed;
    for (const auto& [key, e] : dir.entries()) {
        if (isOrdinary(e) && matchesDosPattern(pattern, e.name)) doomed.push_back(e);
    }
    // Byte order, so that which files are gone when one is refused does not depend on the host.
    std::sort(doomed.begin(), doomed.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& e : doomed) {
        if (e.readOnly) return accessDenied();
        const std::error_code ec = deleteListed(dir, e);
        if (ec && ec != std::errc::no_such_file_or_directory) return ec;
        forget(dir, e.name);
    }
    return {};
}

}  // namespace platform
