// Every file operation of a run made to fail, one at a time, with the errors a disk gives.
//
// For each input below the program first runs without a fault, with its calls counted and
// logged; then, for every call of every class and each error that call can meet, it runs again
// in a fresh folder with that one call failing, and the outcome is checked against the fault-free
// run: the status of the error, nothing printed, and output files that hold what had been
// written before the fault. A second pass makes every call after the first failure fail too, so
// that a failure while cleaning up cannot change the first one's status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "fault_run.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using fault_testing::Call;
using fault_testing::ChildResult;
using fault_testing::Report;
using Files = std::map<std::string, std::string>;

// ---- inputs -----------------------------------------------------------------------------------

std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::string txtRecord(const std::string& conference, const std::string& number, const std::string& subject,
                      const std::vector<std::string>& text) {
    std::vector<std::string> lines = {conference, number, "ALL", "SYSOP", subject, "03-14-93 01:05 pm", "0",
                                      std::to_string(text.size())};
    lines.insert(lines.end(), text.begin(), text.end());
    return crlf(lines);
}

std::string field(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// A reply header record: the fields the extractor reads, at their offsets.
std::string replyHeader(const std::string& conference, const std::string& to, const std::string& subject, int blocks) {
    std::string r = " " + field(conference, 7) + "03-14-93" + "13:05" + field(to, 25) + field("SYSOP", 25) +
                    field(subject, 25) + std::string(12, ' ') + field("0", 8) + field(std::to_string(blocks), 6);
    r += '\xE1';
    r += std::string(4, '\0');
    r += ' ';
    return r;
}

// Lines joined by 0xE3 and cut into blank-filled 128-byte records.
std::pair<std::string, int> replyText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + '\xE3';
    const std::size_t records = (text.size() + 127) / 128;
    text.resize(records * 128, ' ');
    return {text, static_cast<int>(records)};
}

std::string replyPacket(const std::vector<std::vector<std::string>>& messages) {
    std::string dat = field("Produced by a reader", 128);
    int conference = 1;
    for (const auto& lines : messages) {
        auto [text, records] = replyText(lines);
        dat += replyHeader(std::to_string(conference++), "ALL", "Reply", records + 1) + text;
    }
    return dat;
}

std::vector<std::string> numberedLines(int count, std::size_t width, const std::string& tag) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = tag + " line " + std::to_string(i) + " ";
        while (line.size() < width) line += static_cast<char>('a' + (line.size() + static_cast<std::size_t>(i)) % 26);
        lines.push_back(line);
    }
    return lines;
}

enum class Program { brindlex, tavorn };
enum class Kind { build, extract, update };

struct Case {
    const char* name;
    Kind kind;
    std::function<void(const fs::path& work)> setUp;
    std::vector<std::string> args;  // after argv[0]
};

void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    testing_support::writeBytes(file, bytes);
}

std::string doorSys(const std::string& port, const std::string& rate, const std::string& name, const std::string& place) {
    std::vector<std::string> lines = {port, rate, "8", "1", "Y", "Y", "Y", "Y", "1", name, place, "555-1212", "555-1313"};
    return crlf(lines);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"BuildConferences", Kind::build,
         [](const fs::path& w) {
             std::string txt = txtRecord("7", "101", "First", {"Hello", "World"});
             txt += txtRecord("0", "102", "To everyone", {std::string(200, 'x'), "", "end"});
             txt += txtRecord("42", "\"1, 2\"", "Quoted", numberedLines(6, 60, "q"));
             txt += txtRecord("7", "104", "Again", {std::string(127, 'y')});
             txt += txtRecord("-5", "105", "Negative", {});
             put(w / "PKT" / "MESSAGES.TXT", txt);
             put(w / "PKT" / "MESSAGES.DAT", std::string(3 * 128, 'o'));  // an old packet
             put(w / "PKT" / "007.NDX", std::string(15, 'i'));
             put(w / "PKT" / "099.NDX", std::string(10, 'j'));
             put(w / "PKT" / "CONTROL.DAT", "kept\r\n");
             put(w / "PKT" / ".SAVED.NDX", "hidden, kept\r\n");
         },
         {"D", "PKT"}},
        // More than one read block of MESSAGES.TXT and one write block of MESSAGES.DAT, so that
        // both fail in the middle of a message; the names on disk are in another case.
        {"BuildLarge", Kind::build,
         [](const fs::path& w) {
             std::string txt;
             for (int m = 0; m < 4; ++m) {
                 txt += txtRecord(std::to_string(1 + m % 2), std::to_string(m), "Long", numberedLines(250, 79, "m" + std::to_string(m)));
             }
             put(w / "pkt" / "messages.txt", txt);
             put(w / "pkt" / "001.ndx", std::string(5, 'i'));
         },
         {"d", "PKT"}},
        {"ExtractReplies", Kind::extract,
         [](const fs::path& w) {
             put(w / "PKT" / "MESSAGES.DAT",
                 replyPacket({{"Hello", "World"}, numberedLines(5, 70, "run-on"), {}, {std::string(300, 'z'), "tail"}}));
             put(w / "PKT" / "MESSAGES.TXT", "an old exchange file\r\n");
             put(w / "PKT" / "CONTROL.DAT", "kept\r\n");
         },
         {"X", "PKT"}},
        // More than one read block of MESSAGES.DAT, more than one write block of MESSAGES.TXT and of
        // the scratch file; lower-case names on disk.
        {"ExtractLarge", Kind::extract,
         [](const fs::path& w) {
             put(w / "pkt" / "messages.dat",
                 replyPacket({numberedLines(300, 76, "a"), numberedLines(300, 76, "b"), numberedLines(300, 76, "c")}));
         },
         {"x", "PKT"}},
        {"UpdateMissingUseron", Kind::update,
         [](const fs::path& w) { put(w / "DOOR.SYS", doorSys("COM2:", "2400", "JOHN SMITH", "Springfield, IL")); },
         {"DOOR.SYS", "USERON.BBS", "3", "1", "6"}},
        {"UpdateExistingUseron", Kind::update,
         [](const fs::path& w) {
             put(w / "nodes" / "door.sys", doorSys("COM1:", "14400", "JANE DOE", "Shelbyville"));
             put(w / "nodes" / "useron.bbs", std::string(5 * 67, '\x55'));
         },
         {"NODES\\DOOR.SYS", "NODES/USERON.BBS", "3", "0", "2"}},
    };
    return all;
}

// ---- expectations -----------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    int value;
    int status;  // Brindlex's status for it
};

constexpr ErrorCase kErrors[] = {
    {"ENOSPC", ENOSPC, 61},
    {"EIO", EIO, 57},
    {"EACCES", EACCES, 75},
    {"EMFILE", EMFILE, 67},
};

// Which errors a call of a class is made to fail with: a read gives an I/O error only; every
// other call is tried with each of them.
std::vector<ErrorCase> errorsFor(const std::string& op) {
    if (op == "read") return {kErrors[1]};
    return {std::begin(kErrors), std::end(kErrors)};
}

bool endsWithIgnoringCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b)); });
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return upper(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool isPrefix(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// The fault-free run of a case.
struct Baseline {
    Files before;
    Files after;
    Report report;
    std::string err;
};

struct Fault {
    std::string op;
    long n = 0;
    ErrorCase error;
    std::optional<ErrorCase> then;  // every later call fails with this
};

std::string describe(const Case& c, const Fault& f, const Call& call) {
    std::ostringstream s;
    s << c.name << ": " << f.op << " #" << f.n << " (" << call.function << " " << call.path << ") " << f.error.name;
    if (f.then) s << " then all " << f.then->name;
    return s.str();
}

std::size_t indexOfCall(const Report& r, const std::string& op, long n) {
    for (std::size_t i = 0; i < r.calls.size(); ++i) {
        if (r.calls[i].op == op && r.calls[i].n == n) return i;
    }
    return r.calls.size();
}

// Where the files that changed in the fault-free run are, for the checks below: the new file of
// the output if it exists, otherwise an old file the fault left in place.
struct FileCheck {
    std::vector<std::string> problems;
    void fail(std::string text) { problems.push_back(std::move(text)); }
};

// Files the fault-free run keeps as they were are still there unchanged; an old file that the run
// replaces or deletes is either still as it was, or (when the run writes it) a prefix of what the
// run writes; and no file appears that neither run has. `prefixOk` judges an output file.
void checkFiles(const Baseline& b, const Files& got, FileCheck& check,
                const std::function<void(const std::string&, const std::string&)>& output,
                const std::function<bool(const std::string&)>& allowedExtra) {
    for (const auto& [name, content] : b.after) {
        const auto was = b.before.find(name);
        const auto now = got.find(name);
        if (was != b.before.end() && was->second == content) {
            if (now == got.end()) check.fail(name + " was deleted");
            else if (now->second != content) check.fail(name + " was changed");
            continue;
        }
        if (now == got.end()) continue;
        if (was != b.before.end() && now->second == was->second) continue;
        output(name, now->second);
    }
    for (const auto& [name, content] : got) {
        if (b.after.count(name) != 0) continue;
        const auto was = b.before.find(name);
        if (was != b.before.end()) {
            if (content != was->second) check.fail(name + " (deleted by the fault-free run) was changed");
            continue;
        }
        if (!allowedExtra(name)) check.fail("unexpected file " + name);
    }
}

// ---- build mode -------------------------------------------------------------------------------

constexpr std::size_t kRecord = 128;
constexpr std::size_t kBlocksAt = 116, kBlocksWidth = 6;

// The messages of a built MESSAGES.DAT: header record numbers (from 0) and their block counts.
struct Message {
    std::size_t header = 0;  // record index
    std::size_t blocks = 0;
};

std::vector<Message> messagesOf(const std::string& dat) {
    std::vector<Message> out;
    std::size_t at = 1;
    while ((at + 1) * kRecord <= dat.size()) {
        const std::size_t blocks = std::stoul(dat.substr(at * kRecord + kBlocksAt, kBlocksWidth));
        out.push_back({at, blocks});
        at += blocks;
    }
    return out;
}

// MESSAGES.DAT after a fault, judged against the fault-free one: whole records; every record as
// in the fault-free file, except that the header of the last message it holds may still carry its
// provisional block count (the block count of the message before it, or blanks for the first)
// when that message is not complete in the file or the failing call was a write of this file
// (the rewrite of the header failed); and, when the failing call was not on this file, exactly
// as long as the run had come (between `lo` and `hi` bytes, found from the calls before the fault).
void checkMessageFile(const std::string& ok, const std::string& got, bool faultOnThisFile, std::size_t lo, std::size_t hi,
                      FileCheck& check) {
    if (got.size() % kRecord != 0) check.fail("MESSAGES.DAT is not whole records: " + std::to_string(got.size()));
    if (got.size() > ok.size()) {
        check.fail("MESSAGES.DAT is longer than the fault-free one");
        return;
    }
    const std::vector<Message> messages = messagesOf(ok);
    std::string expected = ok.substr(0, got.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        if ((m.header + 1) * kRecord > got.size()) break;
        const bool complete = (m.header + m.blocks) * kRecord <= got.size();
        const bool last = i + 1 == messages.size() || (messages[i + 1].header + 1) * kRecord > got.size();
        if (!last || (complete && !faultOnThisFile)) continue;
        const std::string provisional =
            i == 0 ? std::string(kBlocksWidth, ' ') : ok.substr(messages[i - 1].header * kRecord + kBlocksAt, kBlocksWidth);
        if (got.compare(m.header * kRecord + kBlocksAt, kBlocksWidth, provisional) == 0) {
            expected.replace(m.header * kRecord + kBlocksAt, kBlocksWidth, provisional);
        }
    }
    if (got != expected) {
        std::size_t at = 0;
        while (at < got.size() && got[at] == expected[at]) ++at;
        check.fail("MESSAGES.DAT differs from the fault-free one at byte " + std::to_string(at));
    }
    if (!faultOnThisFile && (got.size() < lo || got.size() > hi)) {
        check.fail("MESSAGES.DAT holds " + std::to_string(got.size()) + " bytes, the run had written " +
                   (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)));
    }
}

// The conference of each message of a built MESSAGES.DAT, in file order.
std::vector<int> conferencesOf(const std::string& dat, const std::vector<Message>& messages) {
    std::vector<int> out;
    for (const Message& m : messages) {
        const auto low = static_cast<unsigned char>(dat[m.header * kRecord + 123]);
        const auto high = static_cast<unsigned char>(dat[m.header * kRecord + 124]);
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8))));
    }
    return out;
}

// How far MESSAGES.DAT had come at each call. Nothing before it is created, the banner once it
// is open. A conference's index is created when its first message is reached, so at that create
// every message before it is complete; from then until the next such create the file ends
// anywhere up to the message before that next one (the entries themselves are written when the
// run ends). Once MESSAGES.DAT is closed it is whole.
std::pair<std::size_t, std::size_t> builtSoFar(const Baseline& b, std::size_t faultAt, const std::string& datName) {
    const std::string& dat = b.after.at(datName);
    const std::vector<Message> messages = messagesOf(dat);
    auto endOf = [&](std::size_t k) {  // end of message k (from 1), k = 0 the banner
        return k == 0 ? kRecord : (messages[k - 1].header + messages[k - 1].blocks) * kRecord;
    };
    // The messages (from 1) at which a conference appears for the first time.
    std::vector<std::size_t> firsts;
    std::set<int> seen;
    const std::vector<int> conferences = conferencesOf(dat, messages);
    for (std::size_t i = 0; i < conferences.size(); ++i) {
        if (seen.insert(conferences[i]).second) firsts.push_back(i + 1);
    }
    std::size_t lo = 0, hi = 0, created = 0;
    bool datOpen = false, datClosed = false;
    for (std::size_t i = 0; i < faultAt && !datClosed; ++i) {
        const Call& c = b.report.calls[i];
        if (!datOpen && c.function == "fstat" && endsWithIgnoringCase(c.path, "MESSAGES.DAT")) {
            datOpen = true;
            lo = hi = kRecord;
        }
        if (datOpen && c.function == "close" && endsWithIgnoringCase(c.path, "MESSAGES.DAT")) {
            datClosed = true;
            lo = hi = endOf(messages.size());
        }
        if (c.function == "open" && c.create && endsWithIgnoringCase(c.path, ".NDX") && created < firsts.size()) {
            const std::size_t m = firsts[created++];
            lo = hi = endOf(m - 1);
        }
        if (c.function == "close" && endsWithIgnoringCase(c.path, ".NDX") && created > 0) {
            lo = endOf(firsts[created - 1] - 1);
            hi = created < firsts.size() ? endOf(firsts[created] - 1) : endOf(messages.size());
        }
    }
    return {lo, hi};
}

void checkBuild(const Baseline& b, const Call& call, std::size_t faultAt, const Files& got, FileCheck& check) {
    std::string datName;
    for (const auto& [name, content] : b.after) {
        if (baseName(name) == "MESSAGES.DAT") datName = name;
    }
    const auto [lo, hi] = builtSoFar(b, faultAt, datName);
    const bool onDat = endsWithIgnoringCase(call.path, "MESSAGES.DAT");
    checkFiles(
        b, got, check,
        [&](const std::string& name, const std::string& content) {
            const std::string& ok = b.after.at(name);
            if (name == datName) {
                checkMessageFile(ok, content, onDat, lo, hi, check);
            } else if (!isPrefix(content, ok) || content.size() % 5 != 0) {
                check.fail(name + " is not whole entries of the fault-free index: " + testing_support::escaped(content));
            }
        },
        [&](const std::string&) { return false; });
    if (got.count(datName) == 0 && lo > 0 && !onDat) check.fail("MESSAGES.DAT is missing");
}

// ---- extract mode -----------------------------------------------------------------------------

// Byte offsets in the fault-free MESSAGES.TXT of each record: after line 7, after line 8, end.
struct TxtRecord {
    std::size_t afterHeader = 0, afterCount = 0, end = 0;
    std::string lines;  // its text lines, as the scratch file holds them
};

std::vector<TxtRecord> recordsOf(const std::string& txt) {
    std::vector<TxtRecord> out;
    std::size_t at = 0;
    auto nextLine = [&]() {
        const std::size_t eol = txt.find("\r\n", at);
        std::string line = txt.substr(at, eol - at);
        at = eol + 2;
        return line;
    };
    while (at < txt.size()) {
        TxtRecord r;
        for (int i = 0; i < 7; ++i) nextLine();
        r.afterHeader = at;
        const long count = std::stol(nextLine());
        r.afterCount = at;
        for (long i = 0; i < count; ++i) r.lines += nextLine() + "\r\n";
        r.end = at;
        out.push_back(r);
    }
    return out;
}

// How far MESSAGES.TXT had come at each call, from the scratch file's calls: header lines of
// message k once its scratch file is being created, its count line once the scratch file is
// closed, some of its text while the scratch file is read back, all of it once it is closed.
std::pair<std::size_t, std::size_t> extractedSoFar(const Baseline& b, std::size_t faultAt, const std::vector<TxtRecord>& recs,
                                                   long& scratchOf) {
    std::size_t lo = 0, hi = 0;
    long k = 0;
    bool reading = false;
    const auto& calls = b.report.calls;
    auto isScratch = [](const Call& c) { return endsWithIgnoringCase(c.path, "BRINDLEX.TMP"); };
    auto at = [&](long m) -> const TxtRecord& { return recs[static_cast<std::size_t>(m - 1)]; };
    for (std::size_t i = 0; i <= faultAt && i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (!isScratch(c)) continue;
        std::size_t next = i + 1;
        while (next < calls.size() && !isScratch(calls[next])) ++next;
        const Call* after = next < calls.size() ? &calls[next] : nullptr;
        if (c.function == "stat" && after != nullptr && after->function == "open" && after->create) {
            ++k;
            reading = false;
            lo = hi = at(k).afterHeader;
        } else if (c.function == "open" && !c.create) {
            reading = true;
            lo = hi = at(k).afterCount;
        } else if (c.function == "read") {
            lo = at(k).afterCount;
            hi = at(k).end;
        } else if (c.function == "close" && reading) {
            lo = hi = at(k).end;
        } else if (!reading && k > 0 && (c.function == "close" || (c.function == "pwrite" && after != nullptr && after->function == "close"))) {
            lo = hi = at(k).afterCount;
        }
    }
    scratchOf = k;
    return {lo, hi};
}

void checkExtract(const Baseline& b, const Fault&, const Call& call, std::size_t faultAt, const Files& got, FileCheck& check) {
    std::string txtName;
    for (const auto& [name, content] : b.after) {
        if (baseName(name) == "MESSAGES.TXT") txtName = name;
    }
    const std::string& ok = b.after.at(txtName);
    const std::vector<TxtRecord> recs = recordsOf(ok);
    long scratchOf = 0;
    const auto [lo, hi] = extractedSoFar(b, faultAt, recs, scratchOf);
    const bool onTxt = endsWithIgnoringCase(call.path, "MESSAGES.TXT");
    checkFiles(
        b, got, check,
        [&](const std::string& name, const std::string& content) {
            if (!isPrefix(content, b.after.at(name))) {
                check.fail(name + " is not a prefix of the fault-free one (" + std::to_string(content.size()) + " bytes)");
            } else if (name == txtName && !onTxt && (content.size() < lo || content.size() > hi)) {
                check.fail(name + " holds " + std::to_string(content.size()) + " bytes, the run had written " +
                           (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)));
            }
        },
        [&](const std::string& name) {
            if (baseName(name) != "BRINDLEX.TMP") return false;
            // Left after a failure in the middle of a message: that message's lines, as far as written.
            const std::string& content = got.at(name);
            if (scratchOf < 1 || !isPrefix(content, recs[static_cast<std::size_t>(scratchOf - 1)].lines)) {
                check.fail("the scratch file is not a prefix of message " + std::to_string(scratchOf) + "'s lines");
            }
            return true;
        });
    if (got.count(txtName) == 0 && b.before.count(txtName) == 0 && lo > 0) check.fail("MESSAGES.TXT is missing");
}

// ---- tavorn -----------------------------------------------------------------------------------

// What tavorn reports for a failing call, from where the call lies in the fault-free run: the
// opening of DOOR.SYS (with the resolving of its path), then of USERON.BBS, the reading of
// DOOR.SYS, then the writing and closing of USERON.BBS. A failing close of DOOR.SYS, which was
// only read, loses nothing and is not reported.
std::optional<std::string> tavornReport(const Baseline& b, std::size_t faultAt, const Case& c) {
    int phase = 0;  // 0 open DOOR.SYS, 1 open USERON.BBS, 2 after both are open
    bool sawOpen = false;
    for (std::size_t i = 0; i < faultAt; ++i) {
        const Call& call = b.report.calls[i];
        if (call.function == "open" && phase < 2 &&
            endsWithIgnoringCase(call.path, phase == 0 ? "DOOR.SYS" : "USERON.BBS")) sawOpen = true;
        if (call.function == "fstat" && sawOpen) {
            ++phase;
            sawOpen = false;
        }
    }
    const Call& call = b.report.calls[faultAt];
    const std::string& door = c.args[0];
    const std::string& useron = c.args[1];
    if (phase == 0) return "open " + door;
    if (phase == 1) return "open " + useron;
    if (endsWithIgnoringCase(call.path, "DOOR.SYS")) {
        if (call.function == "close") return std::nullopt;
        return "read " + door;
    }
    return "write " + useron;
}

void checkUpdate(const Baseline& b, const Fault& f, std::size_t faultAt, const Case& c, const ChildResult& r,
                 const Files& got, FileCheck& check) {
    std::optional<std::string> what = tavornReport(b, faultAt, c);
    int reported = f.error.value;
    if (!what && f.then) {
        // The close of DOOR.SYS passed over, the write that follows fails: that is the failure.
        what = "write " + c.args[1];
        reported = f.then->value;
    }
    std::string useronName;
    for (const auto& [name, content] : b.after) {
        if (baseName(name) == "USERON.BBS") useronName = name;
    }
    const std::string& slotted = b.after.at(useronName);
    const auto was = b.before.find(useronName);
    const auto now = got.find(useronName);
    if (!what) {
        if (r.status != 0 || !r.err.empty()) check.fail("a failed close of DOOR.SYS was reported: " + r.err);
        if (now == got.end() || now->second != slotted) check.fail("USERON.BBS lacks the slot");
        return;
    }
    const std::string expected = "tavorn: unable to " + *what + "\ntavorn: " + std::strerror(reported) + "\n";
    if (r.status != 2) check.fail("exit status " + std::to_string(r.status));
    if (r.err != expected) check.fail("stderr " + testing_support::escaped(r.err) + ", expected " + testing_support::escaped(expected));
    if (!r.out.empty()) check.fail("stdout " + testing_support::escaped(r.out));
    // Untouched (absent or, as opened before DOOR.SYS is read, created empty; or as it was), or
    // the new slot whole.
    const bool untouched = was != b.before.end() ? (now != got.end() && now->second == was->second)
                                                 : (now == got.end() || now->second.empty());
    if (!untouched && (now == got.end() || now->second != slotted)) {
        check.fail("USERON.BBS is neither untouched nor the new slot: " + std::to_string(now == got.end() ? 0 : now->second.size()) + " bytes");
    }
    for (const auto& [name, content] : got) {
        if (name == useronName) continue;
        const auto before = b.before.find(name);
        if (before == b.before.end() || before->second != content) check.fail(name + " changed or appeared");
    }
}

// ---- running ----------------------------------------------------------------------------------

#ifndef BRINDLEX_FAULTY_EXE
#define BRINDLEX_FAULTY_EXE ""
#endif
#ifndef TAVORN_FAULTY_EXE
#define TAVORN_FAULTY_EXE ""
#endif
#ifndef BRINDLEX_EXE
#define BRINDLEX_EXE ""
#endif
#ifndef TAVORN_EXE
#define TAVORN_EXE ""
#endif

std::string programFor(Kind kind) { return kind == Kind::update ? TAVORN_FAULTY_EXE : BRINDLEX_FAULTY_EXE; }

struct Outcome {
    ChildResult result;
    Files files;
    Report report;
};

Outcome runCase(const Case& c, const std::vector<std::pair<std::string, std::string>>& env, Files* before = nullptr) {
    testing_support::ScratchDir scratch;
    const fs::path work = scratch / "work";
    fs::create_directories(work);
    c.setUp(work);
    if (before != nullptr) *before = fault_testing::snapshot(work);
    auto fullEnv = env;
    fullEnv.emplace_back("BRX_FAULT_COUNTS", (scratch / "calls.txt").string());
    // tavorn's messages lead with its invocation name: it runs as plain "tavorn".
    std::vector<std::string> argv = {c.kind == Kind::update ? "tavorn" : "Brindlex"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Outcome o;
    o.result = fault_testing::runChild(programFor(c.kind), argv, work, fullEnv);
    o.files = fault_testing::snapshot(work);
    o.report = fault_testing::readReport(scratch / "calls.txt");
    return o;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EveryCallFailsCleanly) {
    const Case& c = GetParam();
    if (programFor(c.kind).empty()) GTEST_SKIP() << "this program is not built";

    Baseline b;
    Outcome clean = runCase(c, {}, &b.before);
    ASSERT_EQ(clean.result.status, 0) << clean.result.err;
    ASSERT_TRUE(clean.report.valid);
    ASSERT_FALSE(clean.report.fired);
    b.after = clean.files;
    b.report = clean.report;
    // Deterministic: a second fault-free run makes the very same calls.
    const Outcome again = runCase(c, {});
    ASSERT_EQ(again.report.calls.size(), b.report.calls.size());
    for (std::size_t i = 0; i < b.report.calls.size(); ++i) {
        ASSERT_EQ(again.report.calls[i].function, b.report.calls[i].function) << i;
    }

    std::vector<Fault> faults;
    for (const char* op : fault_testing::opNames) {
        const long count = b.report.counts[op];
        for (long n = 1; n <= count; ++n) {
            for (const ErrorCase& e : errorsFor(op)) faults.push_back({op, n, e, std::nullopt});
            faults.push_back({op, n, kErrors[1], kErrors[0]});  // EIO, then everything fails with ENOSPC
        }
    }

    std::mutex lock;
    std::vector<std::string> problems;
    std::atomic<std::size_t> nextJob{0};
    auto worker = [&]() {
        for (std::size_t j = nextJob++; j < faults.size(); j = nextJob++) {
            const Fault& f = faults[j];
            std::vector<std::pair<std::string, std::string>> env = {
                {"BRX_FAULT_OP", f.op}, {"BRX_FAULT_N", std::to_string(f.n)}, {"BRX_FAULT_ERRNO", f.error.name}};
            if (f.then) env.emplace_back("BRX_FAULT_THEN_ERRNO", f.then->name);
            const Outcome o = runCase(c, env);
            const std::size_t at = indexOfCall(b.report, f.op, f.n);
            const Call& call = b.report.calls[at];
            FileCheck check;
            if (!o.report.valid || !o.report.fired) check.fail("the fault was not met");
            for (std::size_t i = 0; i <= at && i < o.report.calls.size(); ++i) {
                if (o.report.calls[i].function != b.report.calls[i].function) {
                    check.fail("call " + std::to_string(i) + " differs from the fault-free run");
                    break;
                }
            }
            if (c.kind == Kind::update) {
                checkUpdate(b, f, at, c, o.result, o.files, check);
            } else {
                if (o.result.status != f.error.status) check.fail("status " + std::to_string(o.result.status));
                if (!o.result.out.empty() || !o.result.err.empty()) check.fail("printed " + testing_support::escaped(o.result.out + o.result.err));
                // After a cleanup that failed too, what was still buffered is lost: only the prefix rules hold.
                if (c.kind == Kind::build) {
                    if (f.then) {
                        checkFiles(b, o.files, check,
                                   [&](const std::string& name, const std::string& content) {
                                       if (baseName(name) == "MESSAGES.DAT") checkMessageFile(b.after.at(name), content, true, 0, 0, check);
                                       else if (!isPrefix(content, b.after.at(name))) check.fail(name + " is not a prefix");
                                   },
                                   [](const std::string&) { return false; });
                    } else {
                        checkBuild(b, call, at, o.files, check);
                    }
                } else if (f.then) {
                    checkFiles(b, o.files, check,
                               [&](const std::string& name, const std::string& content) {
                                   if (!isPrefix(content, b.after.at(name))) check.fail(name + " is not a prefix");
                               },
                               [](const std::string& name) { return baseName(name) == "BRINDLEX.TMP"; });
                } else {
                    checkExtract(b, f, call, at, o.files, check);
                }
            }
            if (!check.problems.empty()) {
                std::lock_guard<std::mutex> guard(lock);
                for (const std::string& p : check.problems) problems.push_back(describe(c, f, call) + ": " + p);
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();

    long points = 0;
    std::ostringstream perClass;
    for (const char* op : fault_testing::opNames) {
        points += b.report.counts[op];
        perClass << ' ' << op << '=' << b.report.counts[op];
    }
    std::cout << c.name << ": " << points << " injection points (" << perClass.str() << " ), " << faults.size()
              << " faulty runs\n";
    RecordProperty("injection_points", static_cast<int>(points));
    RecordProperty("faulty_runs", static_cast<int>(faults.size()));

    std::sort(problems.begin(), problems.end());
    for (std::size_t i = 0; i < problems.size() && i < 40; ++i) ADD_FAILURE() << problems[i];
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems";
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultMatrix, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The release build carries none of this.
TEST(FaultBuild, ReleaseProgramsHoldNoInjection) {
    const std::pair<const char*, bool> programs[] = {
        {BRINDLEX_EXE, false}, {TAVORN_EXE, false}, {BRINDLEX_FAULTY_EXE, true}, {TAVORN_FAULTY_EXE, true}};
    for (const auto& [path, faulty] : programs) {
        if (*path == '\0') continue;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str().find("BRX_FAULT_OP") != std::string::npos, faulty) << path;
    }
}

}  // namespace
