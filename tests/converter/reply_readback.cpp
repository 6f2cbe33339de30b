/*
 * Reads an exchange file back record by record and compares it with the replies of the packet it
 * was written from. repliesOf cuts the packet into headers and texts, and problems then walks the
 * file with a single reader, so a record that is too long or too short upsets the reading of what
 * follows. Expected values come from the plain functions, which return nothing for a field whose
 * bytes rule out an exact comparison. Such a field is left uncompared, but the record still has to
 * have its lines in place. The first mismatch found is returned as text.
 */
#include "reply_readback.h"

#include "converter/byte_reader.h"
#include "converter/failure.h"
#include "converter/field_reader.h"
#include "converter/message_header.h"

#include <optional>

namespace reply_readback {

namespace {

namespace layout = brindlex::header_layout;
using brindlex::recordSize;

// CR and LF end or join lines, 0x1A ends the file, a NUL vanishes on reading.
constexpr std::string_view lineBytes("\r\n\x1A\0", 4);

// The view points into the reply's header, so it must not outlive the reply.
std::string_view field(const Reply& r, std::size_t offset, std::size_t width) {
    return std::string_view(r.header).substr(offset, width);
}

std::string_view trimmed(std::string_view s) {
    // A field of blanks alone has no first character to start from and gives an empty view.
    // Otherwise "  77 " has first 2 and last 3, so 2 characters are taken.
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') + 1 - first);
}

// The byte set is a view with its own length, which lets it contain a NUL.
bool holdsAny(std::string_view s, std::string_view bytes) { return s.find_first_of(bytes) != std::string_view::npos; }

// What each header line reads back as when its field holds no offending byte; nothing otherwise.
std::optional<std::string> plainLine(std::string_view f) {
    // No value means that nothing is claimed about the line, which differs from an empty string,
    // the claim that it reads back empty.
    if (holdsAny(f, lineBytes)) return std::nullopt;
    return std::string(trimmed(f));
}

// The number field's text ends at a blank or a comma.
std::optional<std::string> plainConference(std::string_view f) {
    const std::string_view t = trimmed(f);
    // Trimming comes first, so the fill around the number does not count as an offending blank; "1
    // 2" still does.
    if (holdsAny(t, lineBytes) || holdsAny(t, " ,")) return std::nullopt;
    return std::string(t);
}

// The word field ends at a comma, a leading double quote opens a quoted value, and leading tabs
// are dropped.
std::optional<std::string> plainReference(std::string_view f) {
    const std::string_view t = trimmed(f);
    // A tab anywhere rules the field out, though just leading ones are dropped. A quote matters in
    // front only, so 7"7 is still compared.
    if (holdsAny(t, lineBytes) || holdsAny(t, ",\t") || t.starts_with('"')) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> plainText(std::string_view line) {
    // NULs are not ruled out here, since their effect is known exactly: they are erased from the
    // expected line below.
    if (holdsAny(line, std::string_view("\r\n\x1A", 3))) return std::nullopt;
    std::string read(line);
    std::erase(read, '\0');
    return read;
}

// One record of the exchange file as it reads back.
struct ReadRecord {
    std::string conference, number, to, from, subject, when, reference;
    int count = 0;
    std::vector<std::string> lines;
};

void readRecord(brindlex::ByteReader& in, ReadRecord& r) {
    r.conference = brindlex::readNumberText(in);
    r.number = brindlex::readWordField(in);
    r.to = brindlex::readLineField(in);
    r.from = brindlex::readLineField(in);
    r.subject = brindlex::readLineField(in);
    r.when = brindlex::readLineField(in);
    r.reference = brindlex::readWordField(in);
    r.count = brindlex::readNumberField(in);
    // The loop runs by the stated count, so lines holds exactly that many entries, or none for a
    // count of zero or less.
    for (int i = 0; i < r.count; ++i) r.lines.push_back(brindlex::readLineField(in));
}

// The header lines that come out exactly: what differs, or empty.
std::string compareHeader(const Reply& reply, const ReadRecord& got) {
    struct Expected {
        const char* what;
        std::optional<std::string> value;
        const std::string& read;
    };
    const Expected lines[] = {
        {"conference", plainConference(field(reply, layout::numberOffset, layout::numberWidth)), got.conference},
        {"To", plainLine(field(reply, layout::toOffset, layout::toWidth)), got.to},
        {"From", plainLine(field(reply, layout::fromOffset, layout::fromWidth)), got.from},
        {"Subject", plainLine(field(reply, layout::subjectOffset, layout::subjectWidth)), got.subject},
        {"reference", plainReference(field(reply, layout::referenceOffset, layout::referenceWidth)), got.reference},
    };
    for (const Expected& e : lines) {
        if (e.value && *e.value != e.read) return std::string(e.what) + " reads back as \"" + e.read + "\", not \"" + *e.value + "\"";
    }
    const std::string_view date = field(reply, layout::dateOffset, layout::dateWidth);
    // The date is compared untrimmed and with the blank that follows it, so a short date must keep
    // its fill. The time behind it is not checked.
    if (!holdsAny(date, lineBytes) && !got.when.starts_with(std::string(date) + ' ')) {
        return "the date/time line \"" + got.when + "\" does not begin with the date";
    }
    return {};
}

}  // namespace

std::vector<Reply> repliesOf(std::string_view dat) {
    std::vector<Reply> replies;
    // Starts behind record 1 and stops when less than a whole header record is left.
    for (std::size_t at = recordSize; at + recordSize <= dat.size();) {
        Reply r;
        r.header = std::string(dat.substr(at, recordSize));
        const std::size_t blocks = std::stoul(r.header.substr(layout::blocksOffset, layout::blocksWidth));
        // The block count includes the header: 2 means 128 bytes of text. A count of 0 is taken as
        // no text, as subtracting 1 would wrap around.
        const std::size_t textBytes = (blocks > 0 ? blocks - 1 : 0) * recordSize;
        // substr cuts the text short if the packet ends early; the loop condition then ends the
        // walk.
        r.text = std::string(dat.substr(at + recordSize, textBytes));
        replies.push_back(std::move(r));
        at += recordSize + textBytes;
    }
    return replies;
}

std::vector<std::string> textLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\xE3'); end != std::string_view::npos; end = text.find('\xE3', start)) {
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // With "Hi", 0xE3 and 125 blanks, this is the fill alone, which strips to nothing and leaves
    // one line.
    std::string_view last = text.substr(start);
    while (!last.empty() && last.back() == '\0') last.remove_suffix(1);
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
    if (!last.empty()) lines.emplace_back(last);
    return lines;
}

std::string problems(std::string_view txt, const std::vector<Reply>& replies) {
    brindlex::ByteReader in(txt);
    for (std::size_t m = 0; m < replies.size(); ++m) {
        const std::string where = "record " + std::to_string(m + 1) + ": ";
        if (in.atEnd()) return where + "missing";
        ReadRecord got;
        try {
            readRecord(in, got);
        } catch (const brindlex::ConverterFailure& failure) {
            return where + "reading back failed with status " + std::to_string(failure.status);
        }
        if (got.number != "0") return where + "line 2 reads back as \"" + got.number + "\", not 0";
        const std::vector<std::string> text = textLines(replies[m].text);
        // Must come before the text comparison, which indexes got.lines by the reply's own line
        // numbers.
        if (got.count != static_cast<int>(text.size())) {
            return where + "states " + std::to_string(got.count) + " lines, the reply holds " + std::to_string(text.size());
        }
        if (std::string wrong = compareHeader(replies[m], got); !wrong.empty()) return where + wrong;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::optional<std::string> plain = plainText(text[i]);
            // A line without an exact expectation is passed over, though it was counted above.
            if (plain && *plain != got.lines[i]) return where + "text line " + std::to_string(i + 1) + " reads back otherwise";
        }
    }
    if (!in.atEnd()) return "bytes after the last record";
    return {};
}

}  // namespace reply_readback
