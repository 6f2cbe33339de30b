/*
 * Draws a random reply packet from the byte source, runs the extractor on it in the given folder,
 * and hands the resulting text file to the read-back together with the messages that went in. The
 * drawn messages are kept in memory as the expected result while their bytes are joined into
 * MESSAGES.DAT. Field contents may be hostile, but lengths and block counts stay consistent, so a
 * failure status from the extractor is itself reported as a problem.
 */
#include "reply_property.h"

#include "converter/failure.h"
#include "converter/reply_extractor.h"
#include "platform/host.h"
#include "reply_readback.h"

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace reply_property {

namespace {

// Mostly the bytes that mean something to a reader of MESSAGES.TXT, sometimes any byte.
char hostileByte(ByteSource& source) {
    // Blank, line feed and quote stand twice, so each is drawn twice as often as the others; 200
    // is ten times the 20 slots, which keeps the slots even.
    static constexpr std::array<char, 20> special = {' ',  ',',  '"',  '\r', '\n', '\x1A', '\0', '\xE3', 'a', '1',
                                                     '-',  '&',  'H',  '.',  'E',  '\t',   ' ',  '\n',   '"', '9'};
    const std::uint8_t pick = source.next();
    if (pick < 200) return special[pick % special.size()];
    return static_cast<char>(source.next());
}

// Whatever the mode, the result is exactly `width` bytes, which keeps the records aligned.
std::string hostileField(ByteSource& source, std::size_t width) {
    std::string field(width, ' ');
    const std::uint8_t mode = source.next() % 4;
    for (std::size_t i = 0; i < width; ++i) {
        if (mode == 0) field[i] = hostileByte(source);                      // hostile throughout
        else if (mode == 1 && i < width / 2) field[i] = hostileByte(source);  // hostile, blank-padded
        else if (mode == 2) field[i] = static_cast<char>('A' + i % 26);      // clean
    }  // mode 3: blanks
    return field;
}

using Message = reply_readback::Reply;

// The block count field of a message of `records` text records, in one of the forms a producer
// may write it.
std::string blockField(ByteSource& source, int records) {
    // The count includes the header: 2 text records give "3     ", "     3" or " +3   ".
    const std::string digits = std::to_string(records + 1);
    std::string field;
    switch (source.next() % 3) {
        case 0: field = digits; break;
        case 1: field = std::string(6 - digits.size(), ' ') + digits; break;
        default: field = " +" + digits; break;
    }
    field.resize(6, ' ');
    return field;
}

Message drawMessage(ByteSource& source) {
    Message m;
    const int records = source.next() % 4;
    // 116 + 6 + 6 bytes make one 128-byte header record.
    m.header = hostileField(source, 116) + blockField(source, records) + hostileField(source, 6);
    for (int r = 0; r < records; ++r) m.text += hostileField(source, 128);
    return m;
}

std::string readAll(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::string check(ByteSource& source, const std::filesystem::path& folder) {
    std::vector<Message> messages;
    std::string dat = hostileField(source, 128);  // the producer's record, ignored
    // At most 6 messages of 4 records each, so with the first record 3200 bytes.
    const int count = source.next() % 7;
    for (int i = 0; i < count; ++i) {
        messages.push_back(drawMessage(source));
        dat += messages.back().header + messages.back().text;
    }
    {
        // The inner scope closes the stream, so all bytes are written before the extractor reads
        // them.
        std::ofstream out(folder / "MESSAGES.DAT", std::ios::binary | std::ios::trunc);
        out.write(dat.data(), static_cast<std::streamsize>(dat.size()));
    }
    // Output left by an earlier call must not be read back as this one's.
    std::filesystem::remove(folder / "MESSAGES.TXT");

    platform::Folder dir;
    if (platform::openFolder(folder.string(), brindlex::extractorNames, dir)) return "scratch folder not found";
    try {
        brindlex::extractReplies(dir);
    } catch (const brindlex::ConverterFailure& failure) {
        return "extract failed with status " + std::to_string(failure.status);
    }

    return reply_readback::problems(readAll(folder / "MESSAGES.TXT"), messages);
}

}  // namespace reply_property
