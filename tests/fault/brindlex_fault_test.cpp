// Brindlex with each call of a run made to fail in turn (fault_run.h), judged by what must hold
// after a failure whatever the order of its calls:
// - the run ends with the status of the error of its first failing call, and one met while
//   cleaning up changes nothing; it prints nothing. The one failure Brindlex lets pass is that of
//   closing a folder's descriptor (the folders on the way to the packet folder and the packet
//   folder itself, which were only looked up and listed): a run whose only failures those are
//   ends as the fault-free run does;
// - every output is a whole-record prefix of the fault-free run's, and every old file is either
//   untouched or replaced as the fault-free run does;
// - the index entries of the messages whole in MESSAGES.DAT are present (the entries are kept in
//   memory and reach the files when the run ends or a failure unwinds it);
// - nothing the run had finished is lost: the messages whose input it had taken in are whole;
// - the scratch file is left only after a failure, holding the lines of the message in progress.
// A failure met while cleaning up (every call after the first failing one failing too) may lose
// what was still buffered: then only the prefix rules hold.
#include <gtest/gtest.h>

#include "converter/index_entry.h"
#include "converter/message_header.h"
#include "qwk_expect.h"
#include "fault_oracle.h"
#include "support/scratch.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

namespace fs = std::filesystem;
namespace layout = brindlex::header_layout;
using brindlex::recordSize;
using brindlex::index_layout::entrySize;
using namespace fault_testing;
using Problems = std::vector<std::string>;

#ifndef BRINDLEX_FAULTY_EXE
#define BRINDLEX_FAULTY_EXE ""
#endif

// ---- inputs -----------------------------------------------------------------------------------

std::vector<std::string> numberedLines(int count, std::size_t width, const std::string& tag) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = tag + " line " + std::to_string(i) + " ";
        while (line.size() < width) line += static_cast<char>('a' + (line.size() + static_cast<std::size_t>(i)) % 26);
        lines.push_back(line);
    }
    return lines;
}

std::string txtRecord(const std::string& conference, const std::string& number, const std::string& subject,
                      const std::vector<std::string>& lines) {
    return qwk_expect::txtRecord({conference, number, "ALL", "SYSOP", subject, "03-14-93 01:05 pm", "0", lines});
}

// A reply packet: one message per list of lines, in conferences 1, 2, ...
std::string replyPacket(const std::vector<std::vector<std::string>>& messages) {
    std::vector<std::pair<std::string, std::string>> replies;
    int conference = 1;
    for (const auto& lines : messages) {
        std::string body;
        for (const std::string& r : qwk_expect::textRecords(lines)) body += r;
        const std::size_t blocks = body.size() / recordSize + 1;
        replies.emplace_back(qwk_expect::replyHeader(std::to_string(conference++), "03-14-93", "13:05", "ALL", "SYSOP",
                                                     "Reply", "0", std::to_string(blocks)),
                             body);
    }
    return qwk_expect::replyPacket(replies);
}

MatrixCase brindlexCase(const char* name, std::vector<std::string> args, std::function<void(const fs::path&)> layOut) {
    return {name, BRINDLEX_FAULTY_EXE, "Brindlex", [args, layOut](const fs::path& work) {
                layOut(work);
                return args;
            }};
}

// ---- the files' layouts -------------------------------------------------------------------------

// A record of MESSAGES.TXT (lines ended by CR LF, none holding a CR): byte offsets of its start,
// of the end of its seven header lines and of its end; its text lines as the scratch file holds
// them.
struct TxtSpan {
    std::size_t start = 0, afterHeader = 0, end = 0;
    std::string lines;
};

std::vector<TxtSpan> txtSpans(const std::string& txt) {
    std::vector<TxtSpan> spans;
    std::size_t at = 0;
    auto nextLine = [&]() {
        const std::size_t eol = std::min(txt.find("\r\n", at), txt.size());
        std::string line = txt.substr(at, eol - at);
        at = std::min(eol + 2, txt.size());
        return line;
    };
    while (at < txt.size()) {
        TxtSpan s;
        s.start = at;
        for (int i = 0; i < 7; ++i) nextLine();
        s.afterHeader = at;
        const long count = std::stol(nextLine());
        for (long i = 0; i < count; ++i) s.lines += nextLine() + "\r\n";
        s.end = at;
        spans.push_back(s);
    }
    return spans;
}

// A message of a MESSAGES.DAT: the record number (from 0) of its header and its block count.
struct DatMessage {
    std::size_t header = 0;
    std::size_t blocks = 0;
    std::int16_t conference = 0;
    std::size_t end() const { return (header + blocks) * recordSize; }
};

std::vector<DatMessage> datMessages(const std::string& dat) {
    std::vector<DatMessage> out;
    for (std::size_t at = 1; (at + 1) * recordSize <= dat.size();) {
        const std::size_t h = at * recordSize;
        DatMessage m;
        m.header = at;
        m.blocks = std::stoul(dat.substr(h + layout::blocksOffset, layout::blocksWidth));
        const auto low = static_cast<unsigned char>(dat[h + layout::conferenceOffset]);
        const auto high = static_cast<unsigned char>(dat[h + layout::conferenceOffset + 1]);
        m.conference = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        out.push_back(m);
        at += std::max<std::size_t>(m.blocks, 1);
    }
    return out;
}

// Nothing finished is lost: every message whose input (ending at `inputEnds`) lies within the
// `consumed` bytes taken in is whole in the output (ending at `outputEnds`), of `written` bytes.
void checkTakenInIsWhole(const std::vector<std::size_t>& inputEnds, const std::vector<std::size_t>& outputEnds,
                         std::uint64_t consumed, std::size_t written, const std::string& output, Problems& problems) {
    if (inputEnds.size() != outputEnds.size()) {
        problems.push_back("the fault-free run wrote " + std::to_string(outputEnds.size()) + " of " +
                           std::to_string(inputEnds.size()) + " messages");
        return;
    }
    for (std::size_t j = 0; j < inputEnds.size(); ++j) {
        if (inputEnds[j] <= consumed && written < outputEnds[j]) {
            problems.push_back("message " + std::to_string(j + 1) + " was read (" + std::to_string(consumed) +
                               " bytes taken in) but is not whole in " + output + " (" + std::to_string(written) + " bytes)");
        }
    }
}

std::vector<std::size_t> endsOf(const std::vector<TxtSpan>& spans) {
    std::vector<std::size_t> ends;
    for (const TxtSpan& s : spans) ends.push_back(s.end);
    return ends;
}

std::vector<std::size_t> endsOf(const std::vector<DatMessage>& messages) {
    std::vector<std::size_t> ends;
    for (const DatMessage& m : messages) ends.push_back(m.end());
    return ends;
}

// What a faulty run wrote to `name`: its bytes, or nothing when it is absent or untouched.
std::string written(const Baseline& b, const Outcome& o, const std::string& name) {
    const auto now = o.files.find(name);
    if (now == o.files.end()) return {};
    const auto was = b.before.find(name);
    if (was != b.before.end() && was->second == now->second) return {};
    return now->second;
}

// The status and what was printed; the failing call that the run ends with, or null when the
// run let every failure pass (and is then checked to end as the fault-free one).
const Call* checkOutcome(const Baseline& b, const Outcome& o, Problems& problems) {
    if (!o.result.out.empty() || !o.result.err.empty()) {
        problems.push_back("printed " + testing_support::escaped(o.result.out + o.result.err));
    }
    const Call* failing = firstReported(o.report, closesAFolder);
    const int status = failing == nullptr ? 0 : errorCase(failing->error).status;
    if (o.result.status != status) {
        problems.push_back("status " + std::to_string(o.result.status) + ", expected " + std::to_string(status));
    }
    if (failing == nullptr && o.files != b.clean.files) problems.push_back("the files are not the fault-free run's");
    return failing;
}

// ---- build mode ---------------------------------------------------------------------------------

// MESSAGES.DAT after a failure: whole records, each as in the fault-free file, except that the
// header of the last message it holds may still carry its provisional block count (the count of
// the message before it, or blanks for the first) when that message is not whole in the file or
// the failing call was on this file (the rewrite of the header failed).
void checkMessageFile(const std::string& ok, const std::string& got, bool failedOnThisFile, Problems& problems) {
    if (got.size() % recordSize != 0) problems.push_back("MESSAGES.DAT is not whole records: " + std::to_string(got.size()));
    if (got.size() > ok.size()) {
        problems.push_back("MESSAGES.DAT is longer than the fault-free one");
        return;
    }
    std::string expected = ok.substr(0, got.size());
    const std::vector<DatMessage> messages = datMessages(ok);
    std::size_t held = 0;  // messages whose header is in the file
    while (held < messages.size() && (messages[held].header + 1) * recordSize <= got.size()) ++held;
    if (held > 0 && (messages[held - 1].end() > got.size() || failedOnThisFile)) {
        const std::size_t field = messages[held - 1].header * recordSize + layout::blocksOffset;
        const std::string provisional =
            held == 1 ? std::string(layout::blocksWidth, ' ')
                      : ok.substr(messages[held - 2].header * recordSize + layout::blocksOffset, layout::blocksWidth);
        if (got.compare(field, layout::blocksWidth, provisional) == 0) expected.replace(field, layout::blocksWidth, provisional);
    }
    if (got != expected) problems.push_back("MESSAGES.DAT is not the fault-free one's records: " + differenceFrom(got, expected));
}

void judgeBuild(const Baseline& b, const Fault& f, const Outcome& o, Problems& problems) {
    const Call* reported = checkOutcome(b, o, problems);
    if (reported == nullptr) return;
    const Call& failing = *reported;

    const std::string datName = fileNamed(b.clean.files, "MESSAGES.DAT");
    const std::string& datOk = b.clean.files.at(datName);
    const bool onDat = concerns(failing, "MESSAGES.DAT");
    checkFiles(b.before, b.clean.files, o.files,
               {[&](const std::string& name, const std::string& got, const std::string& ok) {
                    if (name == datName) {
                        checkMessageFile(ok, got, onDat, problems);
                    } else if (!isPrefix(got, ok) || got.size() % entrySize != 0) {
                        problems.push_back(name + " is not whole entries of the fault-free index: " + testing_support::escaped(got));
                    }
                },
                [](const std::string&, const std::string&) { return false; }},
               problems);
    if (f.then) return;

    // Each message: whether it is whole in MESSAGES.DAT, and whether its index holds its entry.
    const std::string folder = fs::path(datName).parent_path().generic_string();
    const std::string dat = written(b, o, datName);
    const std::vector<DatMessage> messages = datMessages(datOk);
    std::vector<bool> whole, indexed;
    std::map<std::string, std::size_t> entriesSoFar;
    std::optional<std::size_t> lastIndexed;
    for (std::size_t j = 0; j < messages.size(); ++j) {
        const std::string index = (fs::path(folder) / qwk_expect::indexName(messages[j].conference)).generic_string();
        const std::size_t place = entriesSoFar[index]++;
        whole.push_back(dat.size() >= messages[j].end());
        indexed.push_back(written(b, o, index).size() >= (place + 1) * entrySize);
        if (indexed.back()) lastIndexed = j;
        if (whole.back() && !indexed.back() && !concerns(failing, index)) {
            problems.push_back("message " + std::to_string(j + 1) + " is whole in MESSAGES.DAT, its entry is not in " + index);
        }
    }
    if (onDat) return;  // what was buffered for it was lost with the failing call

    // Nothing finished is lost: every message whose input had been taken in, and every message
    // before the last one indexed, is whole.
    checkTakenInIsWhole(endsOf(txtSpans(b.before.at(fileNamed(b.before, "MESSAGES.TXT")))), endsOf(messages),
                        consumedInput(o.report, "MESSAGES.TXT", failing), dat.size(), "MESSAGES.DAT", problems);
    for (std::size_t j = 0; lastIndexed && j < *lastIndexed; ++j) {
        if (!whole[j]) {
            problems.push_back("message " + std::to_string(j + 1) + " is not whole in MESSAGES.DAT, message " +
                               std::to_string(*lastIndexed + 1) + " is indexed");
        }
    }
}

// ---- extract mode -------------------------------------------------------------------------------

void judgeExtract(const Baseline& b, const Fault& f, const Outcome& o, Problems& problems) {
    const Call* reported = checkOutcome(b, o, problems);
    if (reported == nullptr) return;
    const Call& failing = *reported;

    const std::string txtName = fileNamed(b.clean.files, "MESSAGES.TXT");
    const std::vector<TxtSpan> records = txtSpans(b.clean.files.at(txtName));
    if (!fileNamed(b.clean.files, "BRINDLEX.TMP").empty()) problems.push_back("the fault-free run left its scratch file");
    std::optional<std::string> scratch;
    checkFiles(b.before, b.clean.files, o.files,
               {[&](const std::string& name, const std::string& got, const std::string& ok) {
                    if (!isPrefix(got, ok)) problems.push_back(name + " is not a prefix of the fault-free one: " + differenceFrom(got, ok));
                },
                [&](const std::string& name, const std::string& got) {
                    if (upperBaseName(name) != "BRINDLEX.TMP") return false;
                    scratch = got;
                    return true;
                }},
               problems);

    const bool onTxt = concerns(failing, "MESSAGES.TXT");
    const bool buffersKept = !f.then && !onTxt;
    const std::string txt = written(b, o, txtName);
    if (scratch) {
        // A prefix of one message's lines; with the buffers kept, of the message MESSAGES.TXT
        // stops in, past its header lines.
        bool some = false, inProgress = false;
        for (const TxtSpan& r : records) {
            if (!isPrefix(*scratch, r.lines)) continue;
            some = true;
            inProgress = inProgress || (r.afterHeader <= txt.size() && txt.size() <= r.end);
        }
        if (!some) problems.push_back("the scratch file is not a prefix of any message's lines: " + testing_support::escaped(*scratch));
        else if (buffersKept && !inProgress) problems.push_back("the scratch file is not of the message MESSAGES.TXT stops in");
    }
    if (!buffersKept) return;

    // Nothing finished is lost: every reply whose records had been taken in is whole.
    checkTakenInIsWhole(endsOf(datMessages(b.before.at(fileNamed(b.before, "MESSAGES.DAT")))), endsOf(records),
                        consumedInput(o.report, "MESSAGES.DAT", failing), txt.size(), "MESSAGES.TXT", problems);
}

// ---- the cases ----------------------------------------------------------------------------------

struct BrindlexCase {
    MatrixCase run;
    Judge judge;
};

void PrintTo(const BrindlexCase& c, std::ostream* os) { *os << c.run.name; }

const std::vector<BrindlexCase>& cases() {
    static const std::vector<BrindlexCase> all = {
        // Four conferences, an old packet and old indexes, files that are no output of the run.
        {brindlexCase("BuildConferences", {"D", "PKT"},
                      [](const fs::path& w) {
                          placeFile(w / "PKT" / "MESSAGES.TXT",
                              txtRecord("7", "101", "First", {"Hello", "World"}) +
                                  txtRecord("0", "102", "To everyone", {std::string(200, 'x'), "", "end"}) +
                                  txtRecord("42", "\"1, 2\"", "Quoted", numberedLines(6, 60, "q")) +
                                  txtRecord("7", "104", "Again", {std::string(127, 'y')}) +
                                  txtRecord("-5", "105", "Negative", {}));
                          placeFile(w / "PKT" / "MESSAGES.DAT", std::string(3 * recordSize, 'o'));
                          placeFile(w / "PKT" / "007.NDX", std::string(3 * entrySize, 'i'));
                          placeFile(w / "PKT" / "099.NDX", std::string(2 * entrySize, 'j'));
                          placeFile(w / "PKT" / "CONTROL.DAT", "kept\r\n");
                          placeFile(w / "PKT" / ".SAVED.NDX", "hidden, kept\r\n");
                      }),
         judgeBuild},
        // More than one read block of MESSAGES.TXT and one write block of MESSAGES.DAT, so that
        // both fail in the middle of a message; the names on disk are in another case.
        {brindlexCase("BuildLarge", {"d", "PKT"},
                      [](const fs::path& w) {
                          std::string txt;
                          for (int m = 0; m < 4; ++m) {
                              txt += txtRecord(std::to_string(1 + m % 2), std::to_string(m), "Long",
                                               numberedLines(250, 79, "m" + std::to_string(m)));
                          }
                          placeFile(w / "pkt" / "messages.txt", txt);
                          placeFile(w / "pkt" / "001.ndx", std::string(entrySize, 'i'));
                      }),
         judgeBuild},
        {brindlexCase("ExtractReplies", {"X", "PKT"},
                      [](const fs::path& w) {
                          placeFile(w / "PKT" / "MESSAGES.DAT", replyPacket({{"Hello", "World"},
                                                                       numberedLines(5, 70, "run-on"),
                                                                       {},
                                                                       {std::string(300, 'z'), "tail"}}));
                          placeFile(w / "PKT" / "MESSAGES.TXT", "an old exchange file\r\n");
                          placeFile(w / "PKT" / "CONTROL.DAT", "kept\r\n");
                      }),
         judgeExtract},
        // More than one read block of MESSAGES.DAT, more than one write block of MESSAGES.TXT and of
        // the scratch file; lower-case names on disk.
        {brindlexCase("ExtractLarge", {"x", "PKT"},
                      [](const fs::path& w) {
                          placeFile(w / "pkt" / "messages.dat", replyPacket({numberedLines(300, 76, "a"),
                                                                       numberedLines(300, 76, "b"),
                                                                       numberedLines(300, 76, "c")}));
                      }),
         judgeExtract},
    };
    return all;
}

class BrindlexFaultMatrix : public ::testing::TestWithParam<BrindlexCase> {};

TEST_P(BrindlexFaultMatrix, EveryCallFailsCleanly) { runMatrix(GetParam().run, GetParam().judge); }

// Each open, create and delete of a file (the inputs, the outputs, the scratch file, the old
// MESSAGES.DAT and indexes) meeting a file in use: once, waited out; lastingly, today's failure.
TEST_P(BrindlexFaultMatrix, FilesInUseAreWaitedFor) { runMatrix(GetParam().run, GetParam().judge, {}, busyFaults); }

INSTANTIATE_TEST_SUITE_P(Runs, BrindlexFaultMatrix, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BrindlexCase>& param) { return std::string(param.param.run.name); });

}  // namespace
