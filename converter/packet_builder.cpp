#include "converter/packet_builder.h"

#include "converter/byte_reader.h"
#include "converter/failure.h"
#include "converter/field_reader.h"
#include "converter/index_entry.h"
#include "converter/message_header.h"
#include "converter/qwk_format.h"
#include "converter/output_file.h"
#include "converter/packet_banner.h"
#include "converter/shortcuts.h"
#include "converter/time_of_day.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindlex {

namespace {

// Copies the bytes of `from` before its first CR to `to`, looking no further than `limit` bytes
// into either: the CR, or nullptr where none lies within the limit. The bytes of `to` past the
// CR, up to the limit, may be written too (with what follows the CR in `from`). Where the
// processor compares 16 bytes at once (SSE2), the search and the copy are one pass over the line
// in blocks of 32 and 16 bytes, instead of a call to find the CR and a call to copy the line; the
// bytes short of a block are the general search's and copy's.
const char* copyToCr(const char* from, char* to, std::size_t limit) {
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i crs = _mm_set1_epi8('\r');
    const auto crsIn = [&](__m128i block) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, crs))); };
    // 32 bytes a turn, the two blocks' CRs asked at once.
    for (const std::size_t whole = limit - limit % 32; at != whole; at += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at + 16), high);
        if (const unsigned found = crsIn(low) | crsIn(high) << 16; found != 0) return from + at + __builtin_ctz(found);
    }
    if (limit - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
        if (const unsigned found = crsIn(block); found != 0) return from + at + __builtin_ctz(found);
        at += 16;
    }
#endif
    const auto* const cr = static_cast<const char*>(std::memchr(from + at, '\r', limit - at));
    if (cr != nullptr) std::memcpy(to + at, from + at, static_cast<std::size_t>(cr - from) - at);
    return cr;
}

// MESSAGES.DAT as a file of 128-byte records, counted from 1.
struct MessageFile {
    OutputFile out;
    std::int32_t records = 0;

    // Appends `bytes`, a whole number of records.
    void append(std::string_view bytes) {
        out.write(bytes);
        records += static_cast<std::int32_t>(bytes.size() / recordSize);
    }
    void append(const Record& record) { append(std::string_view(record.data(), record.size())); }
    // The next record, built in place and then written with appendDraft().
    static_assert(OutputFile::draftRoom >= recordSize);
    char* draft() { return out.draft(); }
    void appendDraft() { appendDrafts(1); }
    void appendDrafts(std::int32_t count) {
        out.commit(static_cast<std::size_t>(count) * recordSize);
        records += count;
    }
    // Rewrites one field of record `number`, from the same field of `record`.
    void rewriteField(std::int32_t number, const Record& record, std::size_t offset, std::size_t width) {
        out.overwrite(static_cast<std::uint64_t>(number - 1) * recordSize + offset,
                      std::string_view(record.data() + offset, width));
    }
};

// Gathers one entry per message for its conference's index. The files are written when the run
// ends, or when a failure unwinds it, each with one create and one write: every index then holds
// its entries up to the failing message, and no entry of an earlier packet survives (the old
// indexes are deleted at set-up, and a file that was not is emptied).
//
// What lies under an index's name is looked at when its conference's first message comes, from
// the folder's listing: a name that the index could not be written under (a folder, a special
// file, a read-only file) stops the run at that message, as the write itself would have.
class IndexWriter {
public:
    explicit IndexWriter(platform::Folder& dir) : dir_(dir) {}
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;
    ~IndexWriter() {
        for (Index& index : indexes_) (void)write(dir_, index);
    }

    void append(std::int16_t conference, std::int32_t headerRecord) {
        const auto slot = static_cast<std::size_t>(conference - int16Min);
        std::unique_ptr<Slots>& page = slotPages_[slot / slotsPerPage];
        if (!page) page = std::make_unique<Slots>();
        std::uint16_t& at = (*page)[slot % slotsPerPage];
        if (at == 0) {
            const platform::FolderName name = platform::nameIn(dir_, indexFileName(conference));
            check(platform::checkOutput(dir_, name));
            indexes_.push_back({name, {}});
            at = static_cast<std::uint16_t>(indexes_.size());
        }
        const IndexBytes entry = writeIndexEntry({headerRecord, 0});
        indexes_[at - 1u].entries.append(entry.data(), entry.size());
    }

    // Writes every index; fails with the host's status.
    void close() {
        for (Index& index : indexes_) check(write(dir_, index));
    }

private:
    struct Index {
        platform::FolderName name;  // resolved once, when the conference's first message comes
        std::string entries;  // cleared once written, or tried
    };

    static std::error_code write(platform::Folder& dir, Index& index) {
        if (index.entries.empty()) return {};
        const std::string entries = std::move(index.entries);  // never tried a second time
        index.entries.clear();
        platform::File file;
        std::error_code ec = platform::openOutput(dir, index.name, platform::OutputMode::replace, file);
        if (!ec) ec = platform::writeFile(file, entries);
        if (!ec) return platform::closeFile(file);
        return ec;
    }

    platform::Folder& dir_;
    std::vector<Index> indexes_;
    // 1 + place in indexes_ of each conference number's index, 0 for none yet; in pages made
    // when a number of theirs first comes, so that a run pays only for the numbers it meets.
    static constexpr std::size_t slotsPerPage = 256;
    using Slots = std::array<std::uint16_t, slotsPerPage>;
    std::array<std::unique_ptr<Slots>, 65536 / slotsPerPage> slotPages_{};
};

// Cuts a message's text into 128-byte records: every line followed by the terminator, with no
// regard to record boundaries. The record being filled is built in place in MESSAGES.DAT's
// buffer and written once complete; whole records of a long line go out straight from the line.
class TextRecords {
public:
    explicit TextRecords(MessageFile& dat) : dat_(dat) {}

    void start() {
        held_ = 0;
        blocks_ = 1;
    }

    // Reads the message's `count` lines from `in` and cuts them.
    void addLines(ByteReader& in, std::int16_t count, std::string& spill) {
        while (count > 0) {
            if constexpr (shortcutsOn) {
                count = static_cast<std::int16_t>(count - addUsualLines(in, count));
                if (count == 0) break;
            }
            addLine(readLineView(in, spill));
            --count;
        }
    }

    // The general rule: the line is appended to the text; while the text holds a record or more,
    // the record is written and counted; then the terminator is appended.
    void addLine(std::string_view line) {
        if (held_ + line.size() > maxTextLength) fail(statusIllegalFunctionCall);
        if (held_ + line.size() >= recordSize) {
            const std::size_t take = recordSize - held_;
            hold(line.substr(0, take));
            line.remove_prefix(take);
            emitHeld();
            if (line.size() >= recordSize) {
                const std::size_t whole = line.size() - line.size() % recordSize;
                emit(line.substr(0, whole));
                line.remove_prefix(whole);
            }
        }
        char* const at = dat_.draft() + held_;
        std::copy(line.begin(), line.end(), at);
        at[line.size()] = lineTerminator;
        held_ += line.size() + 1;
    }

    // The last record is filled with blanks; a lone terminator left on a record boundary is
    // not written.
    void finish() {
        if (held_ > 1) {
            std::fill(dat_.draft() + held_, dat_.draft() + recordSize, ' ');
            emitHeld();
        }
        held_ = 0;
    }

    std::int16_t blocks() const { return blocks_; }

private:
    // Shortcut of addLine (and of readLineView before it), for a run of usual lines: the lines
    // that lie whole in the reader's run as the usual line of readLineView does (endsUsualLine),
    // that are surely not too long with what the record being filled holds, and whose bytes fit in
    // MESSAGES.DAT's buffer without a flush and complete no record past the message's limit. The
    // lines it leaves, from the first that is not such a line, are for the general rule, which
    // cuts them the same way, or fails. Gives the number of lines taken, at most `count`.
    //
    // Reader, record and buffer are kept in locals while the lines are taken: each line is copied
    // once, where addLine would put it, with its terminator behind it; the records it completes
    // are committed at the end, all at once. Nothing in between can fail.
    std::int16_t addUsualLines(ByteReader& in, std::int16_t count) {
        const std::string_view run = in.run();
        if (run.empty()) return 0;
        char* const out = dat_.draft();
        // The bytes at `out` stay below this bound: within the buffer, and short of the record
        // that would pass the message's limit (that record is the general rule's, which writes
        // it and then fails the count).
        const std::size_t recordsLeft = static_cast<std::size_t>(maxBlocks - blocks_);
        const std::size_t bound = std::min(dat_.out.room(), (recordsLeft + 1) * recordSize);
        if (held_ >= bound) return 0;
        // Only the lines whose CR lies in the window are taken. Each line taken gives the record
        // no more bytes than it takes from the run (its line end, one or two bytes, becomes one
        // terminator), so a window of the bytes left at `out` keeps the copies within the bound;
        // and a line in a window shorter than the longest text less a record (a line that long
        // may pass the longest text with what the record holds: addLine judges) is surely short.
        constexpr std::size_t surelyShort = maxTextLength - recordSize;
        // The window ends a byte short of the run, so that the byte behind a CR found in it, an LF
        // to take with it or not, lies in the run (endsUsualLine).
        const char* const windowEnd = run.data() + std::min(std::min(run.size() - 1, bound - held_), surelyShort);
        const char* from = run.data();  // the next line
        char* to = out + held_;         // where it goes
        std::int16_t taken = 0;
        // A line end may take the byte just past the window.
        while (taken < count && from < windowEnd) {
            // The line is copied where addLine would put it as it is looked for: a line that turns
            // out not to be taken leaves only bytes past the record's, which nothing counts.
            const char* const cr = copyToCr(from, to, static_cast<std::size_t>(windowEnd - from));
            if (cr == nullptr) break;
            // endsUsualLine, on the rest of the run: the CR follows no LF of the line.
            if (cr != from && cr[-1] == '\n') break;
            to += cr - from;
            *to++ = lineTerminator;
            from = cr + (cr[1] == '\n' ? 2 : 1);
            ++taken;
        }
        if (taken == 0) return 0;
        in.advance(static_cast<std::size_t>(from - run.data()));
        const auto filled = static_cast<std::size_t>(to - out);  // whole records, then the one being filled
        // The record ended by the last terminator is not counted yet (see addLine).
        const std::size_t records = (filled - 1) / recordSize;
        if (records > 0) {
            // The record being filled moves to the front of the draft.
            dat_.appendDrafts(static_cast<std::int32_t>(records));
            blocks_ = static_cast<std::int16_t>(blocks_ + static_cast<std::int16_t>(records));
        }
        held_ = filled - records * recordSize;
        return taken;
    }

    void hold(std::string_view bytes) {
        std::copy(bytes.begin(), bytes.end(), dat_.draft() + held_);
        held_ += bytes.size();
    }

    // Each record is written, then counted: the record that takes the message's count past
    // 32767 is written, and the count fails with status 6.

    // Writes the record being filled, a full one, and counts it.
    void emitHeld() {
        dat_.appendDraft();
        held_ = 0;
        if (blocks_ == maxBlocks) fail(statusOverflow);
        ++blocks_;
    }

    // Writes whole records and counts them; past the limit, up to the one the count fails on.
    void emit(std::string_view records) {
        const std::size_t count = records.size() / recordSize;
        const auto room = static_cast<std::size_t>(maxBlocks - blocks_);
        if (count > room) {
            dat_.append(records.substr(0, (room + 1) * recordSize));
            blocks_ = maxBlocks;
            fail(statusOverflow);
        }
        dat_.append(records);
        blocks_ = static_cast<std::int16_t>(static_cast<std::size_t>(blocks_) + count);
    }

    MessageFile& dat_;
    std::size_t held_ = 0;  // the record's bytes built so far, at most recordSize: a line's
                            // terminator may complete the record
    std::int16_t blocks_ = 1;
};

}  // namespace

void buildPacket(platform::Folder& dir, std::size_t readBlock) {
    platform::File txtFile;
    check(platform::openInput(dir, platform::nameIn(dir, "MESSAGES.TXT"), txtFile));
    ByteReader in(txtFile, readBlock);

    const platform::FolderName datName = platform::nameIn(dir, "MESSAGES.DAT");
    check(platform::removeOrdinary(dir, datName));
    platform::File datFile;
    check(platform::openOutput(dir, datName, platform::OutputMode::replace, datFile));
    MessageFile dat{OutputFile(std::move(datFile), datBlock)};
    dat.append(packetBanner());

    check(platform::removeMatching(dir, platform::nameIn(dir, "*.NDX")));
    IndexWriter index(dir);

    // One header record for the whole run, filled field by field as the message's fields are
    // read: the fields that are the same for every message are set once, the logical number counts
    // on, and the block count is made final after the text (until then the record holds the
    // previous message's, blanks before the first).
    using namespace header_layout;
    Record header;
    header.fill(' ');
    header[activeOffset] = '\xE1';
    std::int16_t logicalNumber = 0;
    std::string field;  // a word field, or a line that does not lie in the block being read
    TextRecords text(dat);
    while (!in.atEnd()) {
        const std::int16_t conference = readNumberField(in);
        const std::int32_t headerRecord = dat.records + 1;
        index.append(conference, headerRecord);
        header[statusOffset] = conference == 0 ? '*' : ' ';
        putField(header, numberOffset, numberWidth, readWordView(in, field));
        putField(header, toOffset, toWidth, readLineView(in, field));
        putField(header, fromOffset, fromWidth, readLineView(in, field));
        putField(header, subjectOffset, subjectWidth, readLineView(in, field));
        fromDateTimeLine(readLineView(in, field), header);
        putField(header, referenceOffset, referenceWidth, readWordView(in, field));
        putInt16(header, conferenceOffset, conference);
        putInt16(header, logicalOffset, ++logicalNumber);
        dat.append(header);

        const std::int16_t lineCount = readNumberField(in);
        text.start();
        text.addLines(in, lineCount, field);
        text.finish();

        char blocks[blocksWidth];
        const char* const blocksEnd = std::to_chars(blocks, blocks + blocksWidth, text.blocks()).ptr;
        putField(header, blocksOffset, blocksWidth, std::string_view(blocks, blocksEnd));
        dat.rewriteField(headerRecord, header, blocksOffset, blocksWidth);
        if (dat.records > maxRecords) fail(statusBadRecordNumber);
    }
    dat.out.close();
    index.close();
    // The host's verdict on the input counts too: a failing close is a failure of the run.
    check(platform::closeFile(txtFile));
}

}  // namespace brindlex
