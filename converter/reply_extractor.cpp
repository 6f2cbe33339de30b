#include "converter/reply_extractor.h"

#include "converter/byte_reader.h"
#include "converter/failure.h"
#include "converter/field_reader.h"
#include "converter/file_probe.h"
#include "converter/message_header.h"
#include "converter/number_value.h"
#include "converter/output_file.h"
#include "converter/record_reader.h"
#include "converter/reply_neutraliser.h"
#include "converter/time_of_day.h"

#include <cmath>
#include <optional>
#include <string>

namespace brindlex {

namespace {

constexpr std::string_view scratchName = "BRINDLEX.TMP";
constexpr char lineTerminator = '\xE3';

void writeLine(OutputFile& out, std::string_view line) {
    out.write(line);
    out.write("\r\n");
}

void writeLine(OutputFile& out, std::string_view field, LineKind kind) { writeLine(out, neutralisedLine(field, kind)); }

// The scratch file in which one message's text is cut into lines and counted, then read back
// from the very file that was written.
class ScratchLines {
public:
    explicit ScratchLines(platform::Folder& dir) : dir_(dir) {
        platform::File file;
        check(platform::openOutput(dir_, scratchName, platform::OutputMode::replace, file));
        out_.emplace(std::move(file), 16 * 1024);
    }

    void add(std::string_view piece) {
        if (count_ == 32767) fail(statusOverflow);
        writeLine(*out_, piece, LineKind::text);
        ++count_;
    }

    std::int16_t count() const { return count_; }

    // Makes every line written part of the file.
    void finish() { out_->flush(); }

    // Copies the lines, as the exchange file's reading rules read them back, behind `out`, then
    // closes and deletes the scratch file.
    void copyTo(OutputFile& out) {
        platform::File& file = out_->file();
        check(platform::seekFile(file, 0));
        ByteReader in(file, 16 * 1024);
        std::string line;
        for (std::int16_t i = 0; i < count_; ++i) {
            readLineField(in, line);
            writeLine(out, line);
        }
        out_->close();
        check(platform::removeFile(dir_, scratchName));
    }

private:
    platform::Folder& dir_;
    std::optional<OutputFile> out_;
    std::int16_t count_ = 0;
};

// Reads the message's text records and writes its lines to the scratch file; false when a record
// ran past the end of MESSAGES.DAT.
bool cutText(RecordReader& records, std::int32_t recordCount, ScratchLines& lines) {
    std::string text;
    bool complete = true;
    Record record;
    for (std::int32_t i = 0; i < recordCount && complete; ++i) {
        complete = records.next(record);
        if (text.size() + recordSize > maxTextLength) fail(statusIllegalFunctionCall);
        text.append(record.data(), record.size());
        std::size_t start = 0;
        for (std::size_t end = text.find(lineTerminator); end != std::string::npos;
             end = text.find(lineTerminator, start)) {
            lines.add(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
        text.erase(0, start);
    }
    // The last piece loses trailing NULs, then trailing blanks; what is left is a line.
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '\0') --end;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0) lines.add(std::string_view(text).substr(0, end));
    return complete;
}

}  // namespace

void extractReplies(platform::Folder& dir) {
    platform::File txtFile;
    check(platform::openOutput(dir, "MESSAGES.TXT", platform::OutputMode::replace, txtFile));
    OutputFile out(std::move(txtFile));

    if (!fileExists(dir, "MESSAGES.DAT")) fail(statusFileNotFound);
    platform::File datFile;
    check(platform::openInput(dir, "MESSAGES.DAT", datFile));
    RecordReader records(datFile);

    Record record;
    bool more = records.next(record);  // record 1 is the producer's and is ignored
    while (more) {
        if (!records.next(record)) break;
        const MessageHeader header = readHeader(record);
        writeLine(out, header.number, LineKind::conference);
        writeLine(out, " 0 ");
        writeLine(out, header.to, LineKind::trimmed);
        writeLine(out, header.from, LineKind::trimmed);
        writeLine(out, header.subject, LineKind::trimmed);
        writeLine(out, toDateTimeLine(header.date, header.time), LineKind::text);
        writeLine(out, header.reference, LineKind::reference);

        ScratchLines lines(dir);
        const double blocks = numberValue(header.blocks);
        roundToInt16(blocks);
        const auto textRecords = static_cast<std::int32_t>(std::nearbyint(blocks - 1));
        more = cutText(records, textRecords, lines);

        writeLine(out, std::to_string(lines.count()));
        lines.finish();
        lines.copyTo(out);
    }
    out.close();
    // The host's verdict on the input counts too: a failing close is a failure of the run.
    check(platform::closeFile(datFile));
}

}  // namespace brindlex
