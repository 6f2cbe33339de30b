#include "reply_property.h"

#include "converter/byte_reader.h"
#include "converter/failure.h"
#include "converter/field_reader.h"
#include "converter/reply_extractor.h"
#include "platform/host.h"

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace reply_property {

namespace {

// Mostly the bytes that mean something to a reader of MESSAGES.TXT, sometimes any byte.
char hostileByte(ByteSource& source) {
    static constexpr std::array<char, 20> special = {' ',  ',',  '"',  '\r', '\n', '\x1A', '\0', '\xE3', 'a', '1',
                                                     '-',  '&',  'H',  '.',  'E',  '\t',   ' ',  '\n',   '"', '9'};
    const std::uint8_t pick = source.next();
    if (pick < 200) return special[pick % special.size()];
    return static_cast<char>(source.next());
}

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

struct Message {
    std::string header;
    std::string text;  // its text records
};

// The block count field of a message of `records` text records, in one of the forms a producer
// may write it.
std::string blockField(ByteSource& source, int records) {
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
    m.header = hostileField(source, 116) + blockField(source, records) + hostileField(source, 6);
    for (int r = 0; r < records; ++r) m.text += hostileField(source, 128);
    return m;
}

// The lines the extractor cuts a message's text into, as a reader gets them back.
std::vector<std::string> expectedLines(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t e = text.find('\xE3'); e != std::string::npos; e = text.find('\xE3', start)) {
        pieces.push_back(text.substr(start, e - start));
        start = e + 1;
    }
    std::string last = text.substr(start);
    while (!last.empty() && last.back() == '\0') last.pop_back();
    while (!last.empty() && last.back() == ' ') last.pop_back();
    if (!last.empty()) pieces.push_back(last);
    for (std::string& p : pieces) {
        std::string read;
        for (char c : p) {
            if (c == '\0') continue;
            read += (c == '\r' || c == '\x1A') ? ' ' : c;
        }
        while (!read.empty() && read.back() == '\n') read.pop_back();
        p = read;
    }
    return pieces;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::string check(ByteSource& source, const std::filesystem::path& folder) {
    std::vector<Message> messages;
    std::string dat = hostileField(source, 128);  // the producer's record, ignored
    const int count = source.next() % 7;
    for (int i = 0; i < count; ++i) {
        messages.push_back(drawMessage(source));
        dat += messages.back().header + messages.back().text;
    }
    {
        std::ofstream out(folder / "MESSAGES.DAT", std::ios::binary | std::ios::trunc);
        out.write(dat.data(), static_cast<std::streamsize>(dat.size()));
    }
    std::filesystem::remove(folder / "MESSAGES.TXT");

    platform::Folder dir;
    if (platform::openFolder(folder.string(), brindlex::extractorNames, dir)) return "scratch folder not found";
    try {
        brindlex::extractReplies(dir);
    } catch (const brindlex::ConverterFailure& failure) {
        return "extract failed with status " + std::to_string(failure.status);
    }

    const std::string txt = readAll(folder / "MESSAGES.TXT");
    brindlex::ByteReader in{std::string_view(txt)};
    try {
        for (std::size_t m = 0; m < messages.size(); ++m) {
            const std::string where = "message " + std::to_string(m + 1) + ": ";
            if (in.atEnd()) return where + "missing";
            (void)brindlex::readNumberText(in);  // conference
            (void)brindlex::readWordField(in);   // message number
            for (int line = 0; line < 4; ++line) (void)brindlex::readLineField(in);
            (void)brindlex::readWordField(in);  // reference
            const int stated = brindlex::readNumberField(in);
            const std::vector<std::string> expected = expectedLines(messages[m].text);
            if (stated != static_cast<int>(expected.size())) {
                return where + "states " + std::to_string(stated) + " lines, holds " + std::to_string(expected.size());
            }
            for (int line = 0; line < stated; ++line) {
                if (brindlex::readLineField(in) != expected[static_cast<std::size_t>(line)]) {
                    return where + "line " + std::to_string(line + 1) + " reads back otherwise";
                }
            }
        }
    } catch (const brindlex::ConverterFailure& failure) {
        return "reading back failed with status " + std::to_string(failure.status);
    }
    if (!in.atEnd()) return "bytes after the last record";
    return {};
}

}  // namespace reply_property
