/*
 * Checks that the output of a run which stopped early agrees with what the complete run writes,
 * and words the difference when it does not; an empty string means agreement. cutShortProblem
 * chooses the rule from the upper-cased file name: index and other files are compared as prefixes,
 * while MESSAGES.DAT goes through a walk of the complete file's messages. That walk finds the one
 * header whose block count may still be provisional, so that the comparison can allow for it.
 */
#include "cut_short.h"

#include "converter/index_entry.h"
#include "converter/message_header.h"

#include <algorithm>
#include <charconv>

namespace qwk_expect {

namespace {

namespace layout = brindlex::header_layout;
constexpr std::size_t recordSize = brindlex::recordSize;

std::string upperBase(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return base;
}

std::string escaped(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a real one cannot be taken for the start of an
        // escape: it shows as \x5C.
        if (b >= 0x20 && b < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

std::string shown(const std::string& bytes, const std::string& expected) {
    // The four-iterator form stops at the end of the shorter string. When `bytes` is a pure
    // prefix, `at` equals its size and substr gives an empty tail instead of throwing.
    const auto diff = std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(diff.first - bytes.begin());
    return std::to_string(bytes.size()) + " bytes, first difference at byte " + std::to_string(at) + ": " +
           escaped(std::string_view(bytes).substr(at, 32));
}

std::string messageFileProblem(const std::string& got, const std::string& whole, bool rewriteMayHaveFailed) {
    if (got.size() % recordSize != 0) return "MESSAGES.DAT is not whole records: " + std::to_string(got.size());
    if (got.size() > whole.size()) return "MESSAGES.DAT is longer than the complete one";
    std::string expected = whole.substr(0, got.size());
    // Walked in the complete file, since the last header of the short one may not hold its final
    // count.
    const std::vector<DatMessage> messages = datMessages(whole);
    std::size_t held = 0;  // messages whose header is in the file
    while (held < messages.size() && (messages[held].header + 1) * recordSize <= got.size()) ++held;
    if (held > 0 && (messages[held - 1].end() > got.size() || rewriteMayHaveFailed)) {
        const std::size_t field = messages[held - 1].header * recordSize + layout::blocksOffset;
        const std::string provisional =
            held == 1 ? std::string(layout::blocksWidth, ' ')
                      : whole.substr(messages[held - 2].header * recordSize + layout::blocksOffset, layout::blocksWidth);
        // Swapped in only when the file really holds it; otherwise the final count stays expected,
        // so either state passes.
        if (got.compare(field, layout::blocksWidth, provisional) == 0) expected.replace(field, layout::blocksWidth, provisional);
    }
    if (got != expected) return "MESSAGES.DAT is not the complete one's records: " + shown(got, expected);
    return {};
}

}  // namespace

std::size_t DatMessage::end() const { return (header + blocks) * recordSize; }

std::vector<DatMessage> datMessages(const std::string& dat) {
    std::vector<DatMessage> out;
    // Record 0 is not a message header, so the walk starts at 1.
    for (std::size_t at = 1; (at + 1) * recordSize <= dat.size();) {
        const std::size_t h = at * recordSize;
        DatMessage m;
        m.header = at;
        // A header whose count is still provisional blanks ends what can be walked.
        const char* const field = dat.data() + h + layout::blocksOffset;
        const auto [end, ec] = std::from_chars(field, field + layout::blocksWidth, m.blocks);
        // from_chars skips no blanks, so a field that starts with one fails here, while digits
        // followed by blanks are read up to the first blank.
        if (ec != std::errc() || end == field) break;
        const auto low = static_cast<unsigned char>(dat[h + layout::conferenceOffset]);
        const auto high = static_cast<unsigned char>(dat[h + layout::conferenceOffset + 1]);
        m.conference = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        out.push_back(m);
        // A count of 0 still moves on by one record; otherwise the walk would stay on the same
        // header for ever.
        at += std::max<std::size_t>(m.blocks, 1);
    }
    return out;
}

std::string cutShortProblem(std::string_view name, const std::string& got, const std::string& whole,
                            bool rewriteMayHaveFailed) {
    const std::string base = upperBase(name);
    if (base == "MESSAGES.DAT") return messageFileProblem(got, whole, rewriteMayHaveFailed);
    const bool index = base.size() > 4 && base.ends_with(".NDX");
    if (!whole.starts_with(got) || (index && got.size() % brindlex::index_layout::entrySize != 0)) {
        return std::string(name) + (index ? " is not whole entries of the complete index: " : " is not a beginning of the complete one: ") +
               shown(got, whole);
    }
    return {};
}

}  // namespace qwk_expect
