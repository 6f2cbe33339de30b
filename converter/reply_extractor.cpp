#include "converter/reply_extractor.h"

#include "converter/byte_reader.h"
#include "converter/failure.h"
#include "converter/field_reader.h"
#include "converter/message_header.h"
#include "converter/qwk_format.h"
#include "converter/number_value.h"
#include "converter/output_file.h"
#include "converter/record_reader.h"
#include "converter/reply_neutraliser.h"
#include "converter/time_of_day.h"

#include <cmath>
#include <memory>
#include <string>

namespace brindlex {

namespace {

constexpr std::string_view scratchName = "BRINDLEX.TMP";
constexpr std::size_t scratchBufferSize = 16 * 1024;  // what the scratch file is written through

void writeLine(OutputFile& out, std::string_view line) {
    out.write(line);
    out.write("\r\n");
}

// Writes the lines of the reply, each made safe by the neutraliser, through one storage for the
// lines that it has to change.
class SafeLines {
public:
    void write(OutputFile& out, std::string_view field, LineKind kind) {
        writeLine(out, neutralisedLine(field, kind, changed_));
    }

private:
    std::string changed_;
};

// The scratch file in which one message's text is cut into lines and counted, then read back
// from the very file that was written. Its buffers serve every message of the run.
class ScratchLines {
public:
    ScratchLines(platform::Folder& dir, std::size_t readBlock)
        : dir_(dir), name_(platform::nameIn(dir, scratchName)), out_(scratchBufferSize), readBlock_(std::make_unique_for_overwrite<char[]>(readBlock)),
          readBlockSize_(readBlock) {}

    // Starts the next message's lines in a new scratch file.
    void start() {
        platform::File file;
        check(platform::openOutput(dir_, name_, platform::OutputMode::replace, file));
        out_.open(std::move(file));
        count_ = 0;
    }

    void add(std::string_view piece) {
        if (count_ == maxLineCount) fail(statusOverflow);
        safe_.write(out_, piece, LineKind::text);
        ++count_;
    }

    std::int16_t count() const { return count_; }

    // Makes every line written part of the file.
    void finish() { out_.flush(); }

    // Copies the lines, as the exchange file's reading rules read them back, behind `out`, then
    // closes and deletes the scratch file. What was written is all there is to read.
    void copyTo(OutputFile& out) {
        platform::File& file = out_.file();
        check(platform::seekFile(file, 0));
        ByteReader in(file, std::span<char>(readBlock_.get(), readBlockSize_), out_.size());
        for (std::int16_t i = 0; i < count_; ++i) {
            writeLine(out, readLineView(in, line_));
        }
        out_.close();
        // The regular file under the name is the one openOutput wrote: links were removed, and
        // anything else there would have been refused.
        check(platform::removeFile(dir_, name_));
    }

private:
    platform::Folder& dir_;
    platform::FolderName name_;
    OutputFile out_;
    std::unique_ptr<char[]> readBlock_;
    std::size_t readBlockSize_;
    std::string line_;
    SafeLines safe_;
    std::int16_t count_ = 0;
};

// Cuts a message's text records into lines at each terminator; the text carried from one record
// to the next, up to the next terminator, is kept for the run.
class TextCutter {
public:
    // Reads the message's text records and hands its lines to `lines`; false when a record ran
    // past the end of MESSAGES.DAT.
    bool cut(RecordReader& records, std::int32_t recordCount, ScratchLines& lines) {
        text_.clear();
        bool complete = true;
        Record record;
        for (std::int32_t i = 0; i < recordCount && complete; ++i) {
            complete = records.next(record);
            if (text_.size() + recordSize > maxTextLength) fail(statusIllegalFunctionCall);
            // The carried text holds no terminator: only the record just added is searched.
            std::size_t start = 0;
            std::size_t from = text_.size();
            text_.append(record.data(), record.size());
            for (std::size_t end = text_.find(lineTerminator, from); end != std::string::npos;
                 end = text_.find(lineTerminator, from)) {
                lines.add(std::string_view(text_).substr(start, end - start));
                start = from = end + 1;
            }
            text_.erase(0, start);
        }
        // The last piece loses trailing NULs, then trailing blanks; what is left is a line.
        std::size_t end = text_.size();
        while (end > 0 && text_[end - 1] == '\0') --end;
        while (end > 0 && text_[end - 1] == ' ') --end;
        if (end > 0) lines.add(std::string_view(text_).substr(0, end));
        return complete;
    }

private:
    std::string text_;
};

}  // namespace

void extractReplies(platform::Folder& dir, std::size_t readBlock) {
    platform::File txtFile;
    check(platform::openOutput(dir, platform::nameIn(dir, "MESSAGES.TXT"), platform::OutputMode::replace, txtFile));
    OutputFile out(std::move(txtFile));

    // With no ordinary MESSAGES.DAT, status 53.
    platform::File datFile;
    check(platform::openInput(dir, platform::nameIn(dir, "MESSAGES.DAT"), datFile));
    RecordReader records(datFile);

    using namespace header_layout;
    SafeLines safe;
    ScratchLines lines(dir, readBlock);
    TextCutter cutter;
    std::string when;
    Record record;
    bool more = records.next(record);  // record 1 is the producer's and is ignored
    while (more) {
        if (!records.next(record)) break;
        const auto field = [&](std::size_t offset, std::size_t width) { return fieldText(record, offset, width); };
        safe.write(out, field(numberOffset, numberWidth), LineKind::conference);
        writeLine(out, " 0 ");
        safe.write(out, field(toOffset, toWidth), LineKind::trimmed);
        safe.write(out, field(fromOffset, fromWidth), LineKind::trimmed);
        safe.write(out, field(subjectOffset, subjectWidth), LineKind::trimmed);
        toDateTimeLine(field(dateOffset, dateWidth), field(timeOffset, timeWidth), when);
        safe.write(out, when, LineKind::text);
        safe.write(out, field(referenceOffset, referenceWidth), LineKind::reference);

        lines.start();
        // The block count is a 16-bit number; its text records are its value less one, rounded.
        const double blocks = numberValue(field(blocksOffset, blocksWidth));
        if (!fitsInt16(blocks)) fail(statusOverflow);
        const auto textRecords = static_cast<std::int32_t>(std::nearbyint(blocks - 1));
        more = cutter.cut(records, textRecords, lines);

        writeLine(out, std::to_string(lines.count()));
        lines.finish();
        lines.copyTo(out);
    }
    out.close();
    // The host's verdict on the input counts too: a failing close is a failure of the run.
    check(platform::closeFile(datFile));
}

}  // namespace brindlex
