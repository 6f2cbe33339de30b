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

#include <string>
#include <system_error>
#include <vector>

namespace brindlex {

namespace {

constexpr std::int32_t maxRecords = 32767;
constexpr char lineTerminator = '\xE3';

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

// Appends one entry per message to its conference's index. The first entry of a conference in a
// run creates its file afresh, so that no entry of an earlier packet survives; later entries are
// kept in memory and reach the file when the run ends, or when a failure unwinds it, so that
// every index holds its entries up to the failing message.
class IndexWriter {
public:
    explicit IndexWriter(platform::Folder& dir) : dir_(dir) {}
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;
    ~IndexWriter() {
        for (Index& index : indexes_) (void)write(dir_, index);
    }

    void append(std::int16_t conference, std::int32_t headerRecord) {
        const std::size_t slot = static_cast<std::size_t>(conference + 32768);
        std::uint16_t& at = slots_[slot];
        if (at == 0) {
            Index index{indexFileName(conference), {}, 0};
            platform::File file;
            check(platform::openOutput(dir_, index.name, platform::OutputMode::replace, file));
            check(platform::closeFile(file));
            indexes_.push_back(std::move(index));
            at = static_cast<std::uint16_t>(indexes_.size());
        }
        const IndexBytes entry = writeIndexEntry({headerRecord, 0});
        indexes_[at - 1u].pending.append(entry.data(), entry.size());
    }

    // Writes every entry still held; fails with the host's status.
    void close() {
        for (Index& index : indexes_) check(write(dir_, index));
    }

private:
    struct Index {
        std::string name;
        std::string pending;   // entries not yet in the file
        std::uint64_t written; // bytes already in the file
    };

    static std::error_code write(platform::Folder& dir, Index& index) {
        if (index.pending.empty()) return {};
        platform::File file;
        std::error_code ec = platform::openOutput(dir, index.name, platform::OutputMode::keep, file);
        if (!ec) ec = platform::writeFileAt(file, index.written, index.pending);
        if (!ec) ec = platform::closeFile(file);
        if (ec) {
            index.pending.clear();  // never tried a second time
            return ec;
        }
        index.written += index.pending.size();
        index.pending.clear();
        return {};
    }

    platform::Folder& dir_;
    std::vector<Index> indexes_;
    std::vector<std::uint16_t> slots_ = std::vector<std::uint16_t>(65536, 0);  // 1 + place in indexes_
};

// Cuts the message body into 128-byte records: every line followed by 0xE3, with no regard to
// record boundaries.
class TextRecords {
public:
    explicit TextRecords(MessageFile& dat) : dat_(dat) {}

    void addLine(std::string_view line) {
        if (pending_.size() + line.size() > maxTextLength) fail(statusIllegalFunctionCall);
        if (pending_.size() + line.size() >= recordSize) {
            const std::size_t take = recordSize - pending_.size();
            pending_.append(line.substr(0, take));
            line.remove_prefix(take);
            emit(pending_);
            pending_.clear();
            for (; line.size() >= recordSize; line.remove_prefix(recordSize)) emit(line.substr(0, recordSize));
        }
        pending_.append(line);
        pending_ += lineTerminator;
    }

    // The last record is filled with blanks; a lone terminator left on a record boundary is
    // not written.
    void finish() {
        if (pending_.size() > 1) {
            pending_.resize(recordSize, ' ');
            emit(pending_);
        }
        pending_.clear();
    }

    std::int16_t blocks() const { return blocks_; }

private:
    void emit(std::string_view record) {
        if (blocks_ == 32767) fail(statusOverflow);
        dat_.append(record);
        ++blocks_;
    }

    MessageFile& dat_;
    std::string pending_;
    std::int16_t blocks_ = 1;
};

}  // namespace

void buildPacket(platform::Folder& dir) {
    platform::File txtFile;
    check(platform::openInput(dir, "MESSAGES.TXT", txtFile));
    ByteReader in(txtFile);

    if (fileExists(dir, "MESSAGES.DAT")) check(platform::removeFile(dir, "MESSAGES.DAT"));
    platform::File datFile;
    check(platform::openOutput(dir, "MESSAGES.DAT", platform::OutputMode::replace, datFile));
    MessageFile dat{OutputFile(std::move(datFile))};
    const Record banner = packetBanner();
    dat.append(std::string_view(banner.data(), banner.size()));

    if (fileExists(dir, "*.NDX")) check(platform::removeMatching(dir, "*.NDX"));
    IndexWriter index(dir);

    // One header buffer for the whole run: every field is set anew for each message except the
    // logical number, which counts on; the block count is made final after the text.
    MessageHeader header;
    std::string line;
    while (!in.atEnd()) {
        header.conference = readNumberField(in);
        const std::int32_t headerRecord = dat.records + 1;
        index.append(header.conference, headerRecord);
        header.status = header.conference == 0 ? '*' : ' ';
        header.number = readWordField(in);
        header.to = readLineField(in);
        header.from = readLineField(in);
        header.subject = readLineField(in);
        DateAndTime when = fromDateTimeLine(readLineField(in));
        header.date = std::move(when.date);
        header.time = std::move(when.time);
        header.reference = readWordField(in);
        header.active = 0xE1;
        header.password.clear();
        ++header.logicalNumber;
        header.networkTag = ' ';
        const Record provisional = writeHeader(header);
        dat.append(std::string_view(provisional.data(), provisional.size()));

        const std::int16_t lineCount = readNumberField(in);
        TextRecords text(dat);
        for (std::int16_t i = 0; i < lineCount; ++i) {
            readLineField(in, line);
            text.addLine(line);
        }
        text.finish();

        header.blocks = std::to_string(text.blocks());
        dat.rewrite(headerRecord, writeHeader(header));
        if (dat.records > maxRecords) fail(statusBadRecordNumber);
    }
    dat.out.close();
    index.close();
    // The host's verdict on the input counts too: a failing close is a failure of the run.
    check(platform::closeFile(txtFile));
}

}  // namespace brindlex
