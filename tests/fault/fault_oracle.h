// What must hold after a failure whatever the order of the program's calls: rules on the files a
// faulty run leaves, stated against the fault-free run's, and the facts about a run that the rules
// need, taken from the files, from what each call concerns and from how much of an input had been
// read, never from where a call stands among the others.
#pragma once

#include "fault_run.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fault_testing {

// The last component of a path (either separator), in upper case: how the programs' DOS names
// compare.
std::string upperBaseName(std::string_view path);

bool isPrefix(std::string_view part, std::string_view whole);

// The path in `files` of the file named `dosName` (in any case), or empty.
std::string fileNamed(const Files& files, std::string_view dosName);

// The rules every file of a faulty run keeps:
// - a file the fault-free run leaves as it was is still there, unchanged;
// - a file the fault-free run writes (new, or an old one it replaces) is absent, untouched, or
//   judged by `output` against the fault-free bytes;
// - a file the fault-free run deletes is absent or untouched;
// - a file neither run had is judged by `extra`, which returns false when it may not exist.
struct FileRules {
    std::function<void(const std::string& name, const std::string& faulted, const std::string& faultFree)> output;
    std::function<bool(const std::string& name, const std::string& faulted)> extra;
};
void checkFiles(const Files& before, const Files& faultFree, const Files& faulted, const FileRules& rules,
                std::vector<std::string>& problems);

// A close of a folder's descriptor: the folder was only looked up or listed, and both programs
// let the failure pass.
bool closesAFolder(const Call& call);

// The first call made to fail that the program does not let pass, or null when it let every
// failure pass.
const Call* firstReported(const Report& faulted, const std::function<bool(const Call&)>& letsPass);

// The bytes of the file `input` (by DOS name) that the program had taken in when the call
// `failing` was made. A reader asks for more only once it has used what it read, so everything read
// before its latest run of reads is taken in (all of it, when the failing call is a read of the
// input: the reader was asking for more); a run of reads is a stretch of consecutive reads of the
// input with no other call between.
std::uint64_t consumedInput(const Report& faulted, std::string_view input, const Call& failing);

// The failing call concerns the file `dosName` (the call is on it, or on a descriptor of it).
bool concerns(const Call& call, std::string_view dosName);

// Names `bytes` by its size and its first difference from `expected`, for a problem's text.
std::string differenceFrom(const std::string& bytes, const std::string& expected);

}  // namespace fault_testing
