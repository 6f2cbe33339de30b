#include "converter/packet_builder.h"

#include "converter/byte_reader.h"
#include "converter/failure.h"
#include "converter/field_reader.h"
#include "converter/file_probe.h"
#include "converter/index_entry.h"
#include "converter/message_header.h"
#include "converter/output_file.h"
#include "converter/packet_banner.h"
#include "converter/time_of_day.h"

#include <bitset>
#include <memory>
#include <string>

namespace brindlex {

namespace {

constexpr std::int32_t maxRecords = 32767;
constexpr char lineTerminator = '\xE3';

std::string entryPath(const platform::Directory& dir, std::string_view name) {
    std::string path;
    check(platform::resolveEntry(dir, name, path));
    return path;
}

// MESSAGES.DAT as a file of 128-byte records, counted from 1.
struct MessageFile {
    OutputFile out;
    std::int32_t records = 0;

    void append(std::string_view record) {
        out.write(record);
        ++records;
    }
    void rewrite(std::int32_t number, const Record& record) {
        out.overwrite(static_cast<std::uint64_t>(number - 1) * recordSize, std::string_view(record.data(), record.size()));
    }
};

// Appends one entry behind the last whole entry of the conference's index. The first entry of a
// conference in a run starts its file afresh, so that no entry of an earlier packet survives.
class IndexWriter {
public:
    explicit IndexWriter(const platform::Directory& dir) : dir_(dir) {}

    void append(std::int16_t conference, std::int32_t headerRecord) {
        const std::size_t slot = static_cast<std::size_t>(conference + 32768);
        const bool first = !started_->test(slot);
        platform::File file;
        check(platform::openFile(entryPath(dir_, indexFileName(conference)),
                                 first ? platform::OpenMode::createTruncate : platform::OpenMode::readWriteCreate, file));
        started_->set(slot);
        std::uint64_t size = 0;
        if (!first) check(platform::fileSize(file, size));
        const IndexBytes entry = writeIndexEntry({headerRecord, 0});
        check(platform::writeFileAt(file, size / index_layout::entrySize * index_layout::entrySize,
                                    std::string_view(entry.data(), entry.size())));
        check(platform::closeFile(file));
    }

private:
    const platform::Directory& dir_;
    std::unique_ptr<std::bitset<65536>> started_ = std::make_unique<std::bitset<65536>>();
};

// Cuts the message body into 128-byte records: every line followed by 0xE3, with no regard to
// record boundaries.
class TextRecords {
public:
    explicit TextRecords(MessageFile& dat) : dat_(dat) {}

    void addLine(std::string_view line) {
        if (pending_.size() + line.size() > maxTextLength) fail(statusIllegalFunctionCall);
        while (pending_.size() + line.size() >= recordSize) {
            const std::size_t take = recordSize - pending_.size();
            pending_.append(line.substr(0, take));
            line.remove_prefix(take);
            emit();
        }
        pending_.append(line);
        pending_ += lineTerminator;
    }

    // The last record is filled with blanks; a lone terminator left on a record boundary is
    // not written.
    void finish() {
        if (pending_.size() > 1) {
            pending_.resize(recordSize, ' ');
            emit();
        }
        pending_.clear();
    }

    std::int16_t blocks() const { return blocks_; }

private:
    void emit() {
        if (blocks_ == 32767) fail(statusOverflow);
        dat_.append(pending_);
        pending_.clear();
        ++blocks_;
    }

    MessageFile& dat_;
    std::string pending_;
    std::int16_t blocks_ = 1;
};

}  // namespace

void buildPacket(const platform::Directory& dir) {
    platform::File txtFile;
    check(platform::openFile(entryPath(dir, "MESSAGES.TXT"), platform::OpenMode::read, txtFile));
    ByteReader in(txtFile);

    if (fileExists(dir, "MESSAGES.DAT")) check(platform::removeFile(entryPath(dir, "MESSAGES.DAT")));
    platform::File datFile;
    check(platform::openFile(entryPath(dir, "MESSAGES.DAT"), platform::OpenMode::createTruncate, datFile));
    MessageFile dat{OutputFile(std::move(datFile))};
    const Record banner = packetBanner();
    dat.append(std::string_view(banner.data(), banner.size()));

    if (fileExists(dir, "*.NDX")) check(platform::removeMatching(dir, "*.NDX"));
    IndexWriter index(dir);

    // One header buffer for the whole run: every field is set anew for each message except the
    // logical number, which counts on; the block count is made final after the text.
    MessageHeader header;
    header.blocks = std::string(header_layout::blocksWidth, ' ');
    while (!in.atEnd()) {
        header.conference = readNumberField(in);
        const std::int32_t headerRecord = dat.records + 1;
        index.append(header.conference, headerRecord);
        header.status = header.conference == 0 ? '*' : ' ';
        header.number = fixedWidth(readWordField(in), header_layout::numberWidth);
        header.to = fixedWidth(readLineField(in), header_layout::toWidth);
        header.from = fixedWidth(readLineField(in), header_layout::fromWidth);
        header.subject = fixedWidth(readLineField(in), header_layout::subjectWidth);
        DateAndTime when = fromDateTimeLine(readLineField(in));
        header.date = std::move(when.date);
        header.time = std::move(when.time);
        header.reference = fixedWidth(readWordField(in), header_layout::referenceWidth);
        header.active = 0xE1;
        header.password = std::string(header_layout::passwordWidth, ' ');
        ++header.logicalNumber;
        header.networkTag = ' ';
        const Record provisional = writeHeader(header);
        dat.append(std::string_view(provisional.data(), provisional.size()));

        const std::int16_t lineCount = readNumberField(in);
        TextRecords text(dat);
        for (std::int16_t i = 0; i < lineCount; ++i) text.addLine(readLineField(in));
        text.finish();

        header.blocks = fixedWidth(std::to_string(text.blocks()), header_layout::blocksWidth);
        dat.rewrite(headerRecord, writeHeader(header));
        if (dat.records > maxRecords) fail(statusBadRecordNumber);
    }
    dat.out.close();
    // The host's verdict on the input counts too: a failing close is a failure of the run.
    check(platform::closeFile(txtFile));
}

}  // namespace brindlex
