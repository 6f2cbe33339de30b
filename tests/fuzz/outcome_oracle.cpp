/*
 * Judges what a converter run left behind, returning an empty string when it is acceptable and
 * otherwise a text naming the problem. A run in a clean folder is judged by itself: its status,
 * its files and, after a successful build, the packet's inner structure. A run from a prepared
 * state, perhaps with a fault, is judged against such a clean run: entries placed beforehand are
 * settled by their fates, and what remains must equal the clean outputs or be an acceptable
 * cut-short form of them, with a status that explains it.
 */
#include "outcome_oracle.h"

#include "cut_short.h"

#include "converter/failure.h"
#include "converter/index_entry.h"
#include "converter/message_header.h"
#include "converter/packet_banner.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace fuzz_bench {

namespace {

namespace layout = brindlex::header_layout;
constexpr std::size_t recordSize = brindlex::recordSize;

// Changes ASCII letters only, whatever the locale; other bytes of a file name stay as they are.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

bool endsWith(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }

const std::string& inputName(Mode mode) {
    static const std::string txt = "MESSAGES.TXT", dat = "MESSAGES.DAT";
    return mode == Mode::build ? txt : dat;
}

// The statuses a clean folder may end with; checkClean() reports any other.
bool isContentStatus(int status) {
    using namespace brindlex;
    return status == statusOk || status == statusIllegalFunctionCall || status == statusOverflow ||
           status == statusInputPastEnd || status == statusBadRecordNumber;
}

// A build's MESSAGES.DAT after a normal end: the banner, then messages whose headers' block
// counts lead from one to the next and end with the file; and the indexes that go with them.
std::string checkBuiltPacket(const Listing& files) {
    const auto dat = files.find("MESSAGES.DAT");
    if (dat == files.end() || dat->second.type != Entry::regular) return "no MESSAGES.DAT after a normal end";
    const std::string& bytes = dat->second.bytes;
    // Rounds down; checkClean() has already refused a size that is not a multiple of the record
    // size.
    const std::size_t records = bytes.size() / recordSize;
    const brindlex::Record banner = brindlex::packetBanner();
    if (records == 0 || bytes.compare(0, recordSize, banner.data(), recordSize) != 0) return "MESSAGES.DAT does not begin with the banner";

    std::map<std::string, std::string> indexes;
    // Record numbers count from 1 and the banner is record 1, so the first header is record 2, at
    // byte offset recordSize. A file with just the banner skips the loop and passes the end check
    // with 2 == 1 + 1.
    std::size_t header = 2;
    while (header <= records) {
        const char* h = bytes.data() + (header - 1) * recordSize;
        const std::string_view blocksField(h + layout::blocksOffset, layout::blocksWidth);
        int blocks = 0;
        const auto [end, ec] = std::from_chars(blocksField.data(), blocksField.data() + blocksField.size(), blocks);
        // The field must be digits from its first byte, then nothing but blanks: "12" padded with
        // blanks passes, "12x" and " 12" do not. Requiring at least 1 also makes the loop advance.
        if (ec != std::errc() || blocks < 1 || blocksField.find_first_not_of(' ', static_cast<std::size_t>(end - blocksField.data())) != std::string_view::npos) {
            return "a header's block count is not a count: " + std::string(blocksField);
        }
        // Low byte first. The casts to unsigned char keep a byte of 0x80 or more from spreading
        // its sign over the other: 0x2C, 0x01 gives 300, and 0xFF, 0xFF gives -1.
        const auto conference = static_cast<std::int16_t>(static_cast<unsigned char>(h[layout::conferenceOffset]) |
                                                          static_cast<unsigned char>(h[layout::conferenceOffset + 1]) << 8);
        // Each message adds an entry with its header's record number to its conference's index, in
        // packet order, so the files are compared byte for byte, order included.
        const brindlex::IndexBytes entry = brindlex::writeIndexEntry({static_cast<std::int32_t>(header), 0});
        indexes[brindlex::indexFileName(conference)].append(entry.data(), entry.size());
        // The block count includes the header itself: a header at record 2 with 3 blocks puts the
        // next at record 5, and a file of 4 records ends exactly there.
        header += static_cast<std::size_t>(blocks);
    }
    if (header != records + 1) return "the last message's block count runs past the end of MESSAGES.DAT";

    for (const auto& [name, e] : files) {
        // The suffix matches in any case, but the lookup below takes the name as spelled, so an
        // index in another spelling counts as one that belongs to no message.
        if (!endsWith(upper(name), ".NDX")) continue;
        const auto it = indexes.find(name);
        if (it == indexes.end()) return name + " belongs to no message";
        if (e.type != Entry::regular || e.bytes != it->second) return name + " does not hold its messages' headers";
        // Matched indexes are struck off, so whatever is left at the end was expected and not
        // found.
        indexes.erase(it);
    }
    if (!indexes.empty()) return indexes.begin()->first + " is missing";
    return {};
}

}  // namespace

std::string checkClean(Mode mode, const Outcome& clean) {
    if (!isContentStatus(clean.status)) return "status " + std::to_string(clean.status) + " in a clean folder";
    if (mode == Mode::build) {
        const auto dat = clean.files.find("MESSAGES.DAT");
        if (dat == clean.files.end()) return "no MESSAGES.DAT";
        // Holds after a failure as well: even a build that stopped early must leave whole records.
        if (dat->second.bytes.size() % recordSize != 0) return "MESSAGES.DAT is not whole records";
        if (clean.status == brindlex::statusOk) return checkBuiltPacket(clean.files);
    } else {
        if (!clean.files.contains("MESSAGES.TXT")) return "no MESSAGES.TXT";
        // After a failure the scratch file may remain; only a normal end must have removed it.
        if (clean.status == brindlex::statusOk && clean.files.contains("BRINDLEX.TMP")) return "scratch file left after a normal end";
    }
    for (const auto& [name, e] : clean.files) {
        if (name != inputName(mode) && e.type != Entry::regular) return name + " is not a regular file";
    }
    return {};
}

std::string checkAgainstClean(Mode mode, const State& state, const Listing& placed, const Outcome& clean,
                              const Outcome& got, std::optional<MetFault> fault) {
    // The entries placed, by their fates; what is left are the outputs.
    Listing outputs = got.files;
    for (const Placed& p : state.entries) {
        // Every entry of the state must be in `placed`, or at() throws.
        const Entry& before = placed.at(p.name);
        const auto now = outputs.find(p.name);
        // An entry that has disappeared counts as changed, so a kept entry must still be there
        // with the same content.
        const bool unchanged = now != outputs.end() && now->second.sameAs(before);
        Fate fate = p.fate;
        // A failure may come before the entry's turn.
        if (fault && fate == Fate::gone) fate = Fate::either;
        if (fate == Fate::kept && !unchanged) return p.name + " was changed";
        if (fate == Fate::gone && unchanged) return p.name + " was left as it was";
        // Unchanged entries are not the run's work and leave the comparison. A changed one stays
        // and is judged as an output, which is how an overwritten old file gets checked.
        if (unchanged) outputs.erase(now);
    }
    std::map<std::string, const Entry*> byName;
    for (const auto& [name, e] : outputs) {
        if (e.type != Entry::regular) return name + " is not a regular file";
        // Names are compared in upper case because a run may write into an existing file spelled
        // otherwise; two files differing only in case would be ambiguous. The map points into
        // `outputs`, which must not change from here on.
        if (!byName.emplace(upper(name), &e).second) return "two spellings of " + upper(name);
    }
    std::map<std::string, const Entry*> cleanOutputs;
    for (const auto& [name, e] : clean.files) {
        // The input is left out on this side only. In the judged run it must have been removed
        // above as an unchanged placed entry, or it would count as a file the clean run does not
        // write.
        if (name != inputName(mode)) cleanOutputs.emplace(name, &e);
    }

    // Both ends are passed, so a missing or extra file makes the result false instead of reading
    // past the shorter map.
    const bool asClean = std::equal(byName.begin(), byName.end(), cleanOutputs.begin(), cleanOutputs.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first && a.second->bytes == b.second->bytes; });
    std::string cutShort;
    // Goes through the files that exist, so an output not yet written is no problem here; only
    // asClean notices its absence.
    for (const auto& [name, e] : byName) {
        if (mode == Mode::extract && name == "BRINDLEX.TMP") {
            if (got.status == brindlex::statusOk) cutShort = "scratch file left after a normal end";
            continue;
        }
        const auto it = cleanOutputs.find(name);
        if (it == cleanOutputs.end()) {
            cutShort = name + " written, which the clean run does not write";
        } else {
            // Where the run stopped is not known here: the last header's block count may be
            // the provisional one whatever stopped it.
            cutShort = qwk_expect::cutShortProblem(name, e->bytes, it->second->bytes, true);
        }
        if (!cutShort.empty()) break;
    }

    // A run that ends normally has no failure of its own to hide the fault behind.
    const bool noticed = fault && !fault->mayPassUnnoticed && state.expect == Expect::same && clean.status == brindlex::statusOk;
    // The plain case: same status and same files as the clean run, unless the state demands a
    // refusal.
    if (!noticed && state.expect != Expect::refused && got.status == clean.status && asClean) return {};
    // A refusal must carry the state's own status, and any files written must be acceptable as cut
    // short.
    if (state.expect != Expect::same && got.status == state.status && cutShort.empty()) return {};
    // The fault's status is accepted on the same terms, even where the state would also allow a
    // refusal.
    if (fault && got.status == fault->status && cutShort.empty()) return {};
    // A fault met while a failure of the input's own unwinds the run loses what it would have
    // written then, and nothing more.
    if (fault && state.expect != Expect::refused && clean.status != brindlex::statusOk && got.status == clean.status &&
        cutShort.empty()) {
        return {};
    }
    // Reached when no accepted ending fits, so the text lists each status that was possible beside
    // the one received, then the differences in the files.
    std::string why = "status " + std::to_string(got.status) + ", clean run " + std::to_string(clean.status);
    if (state.expect != Expect::same) why += ", refusal " + std::to_string(state.status);
    if (fault) why += ", fault " + std::to_string(fault->status);
    if (!asClean) why += "; outputs differ from the clean run's";
    if (!cutShort.empty()) why += "; " + cutShort;
    return why;
}

}  // namespace fuzz_bench
