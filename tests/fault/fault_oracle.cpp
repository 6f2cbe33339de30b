/*
 * Judges the files left by a run with a failure against two snapshots: the tree before the run and
 * the tree after a fault-free one. checkFiles sorts the file names into cases and hands those it
 * cannot settle to the caller's rules. The other functions draw facts from the recorded calls,
 * matching files by upper-cased last component, so the folder plays no part.
 */
#include "fault_oracle.h"

#include <cctype>
#include <optional>
#include <set>

namespace fault_testing {

std::string upperBaseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // toupper is undefined for negative values, so a char above 127 has to pass through unsigned
    // char first.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool isPrefix(std::string_view part, std::string_view whole) { return whole.starts_with(part); }

std::string fileNamed(const Files& files, std::string_view dosName) {
    const std::string wanted = upperBaseName(dosName);
    for (const auto& [name, content] : files) {
        // The first match in the map's order wins when two folders hold the same base name.
        if (upperBaseName(name) == wanted) return name;
    }
    return {};
}

namespace {

std::optional<std::string> find(const Files& files, const std::string& name) {
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

}  // namespace

void checkFiles(const Files& before, const Files& faultFree, const Files& faulted, const FileRules& rules,
                std::vector<std::string>& problems) {
    std::set<std::string> names;
    for (const Files* files : {&before, &faultFree, &faulted}) {
        for (const auto& [name, content] : *files) names.insert(name);
    }
    for (const std::string& name : names) {
        const auto was = find(before, name);
        const auto ok = find(faultFree, name);
        const auto now = find(faulted, name);
        if (was && ok && *was == *ok) {
            if (!now) problems.push_back(name + " was deleted");
            else if (*now != *was) problems.push_back(name + " was changed");
        } else if (was || ok) {
            // With A before and B after the fault-free run, finding A or nothing passes here,
            // while B or any other bytes go on to `output`.
            if (!now || (was && *now == *was)) continue;
            if (!ok) problems.push_back(name + " (deleted by the fault-free run) was changed");
            else rules.output(name, *now, *ok);
        } else if (!rules.extra(name, *now)) {
            problems.push_back("unexpected file " + name);
        }
    }
}

bool concerns(const Call& call, std::string_view dosName) { return upperBaseName(call.path) == upperBaseName(dosName); }

bool closesAFolder(const Call& call) { return call.cls == "close" && call.folder; }

const Call* firstReported(const Report& faulted, const std::function<bool(const Call&)>& letsPass) {
    for (const Call& c : faulted.calls) {
        if (c.failed && !letsPass(c)) return &c;
    }
    return nullptr;
}

std::uint64_t consumedInput(const Report& faulted, std::string_view input, const Call& failing) {
    std::uint64_t read = 0, latestRun = 0;
    bool inRun = false;
    for (const Call& c : faulted.calls) {
        const bool inputRead = c.cls == "read" && concerns(c, input);
        // The match is by address, so `failing` must be an element of `faulted.calls`, not a copy.
        // Input reads of 100 and 50, a write, an input read of 30 and then a failing write give
        // 180 - 30 = 150.
        if (&c == &failing) return inputRead ? read - (inRun ? latestRun : 0) : read - latestRun;
        if (!inputRead) {
            inRun = false;
            continue;
        }
        if (!inRun) latestRun = 0;
        inRun = true;
        const auto bytes = static_cast<std::uint64_t>(c.bytes);
        read += bytes;
        latestRun += bytes;
    }
    return read - latestRun;
}

std::string differenceFrom(const std::string& bytes, const std::string& expected) {
    // When one string is a prefix of the other this stops at the shorter length: `abc` against
    // `abcd` reports byte 3.
    std::size_t at = 0;
    while (at < bytes.size() && at < expected.size() && bytes[at] == expected[at]) ++at;
    return std::to_string(bytes.size()) + " bytes, the fault-free run's " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(at);
}

}  // namespace fault_testing
