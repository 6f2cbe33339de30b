/*
 * Builds the bytes that the tests expect from the converter, and the reply packets that they feed
 * to it. Packet::add derives a message's record number from the size of the data so far, files an
 * index entry under the conference's name, then completes the header and appends it with its text.
 * This works because everything appended is a whole number of 128-byte records. Messages must be
 * added in file order, since record and logical numbers both depend on the earlier calls.
 */
#include "qwk_expect.h"

#include "converter/packet_banner.h"

#include <bit>

namespace qwk_expect {

std::string pad(std::string_view text, std::size_t width) {
    // Cutting first keeps the subtraction on the next line from wrapping below zero.
    std::string out(text.substr(0, width));
    out.append(width - out.size(), ' ');
    return out;
}

std::string banner() { return pad(brindlex::packetBannerText, recordSize); }

// For example 6 is 1.5 x 2^2: e is 2, the fraction is 2 << 21 = 0x400000, and the bytes are 00 00
// 40 83. Zero has no leading 1 bit and needs its own case. The number must stay below 2^24, or the
// shift by 23 - e becomes negative.
std::string mbf(std::uint32_t n) {
    if (n == 0) return std::string(4, '\0');
    const int e = static_cast<int>(std::bit_width(n)) - 1;            // n = 1.f x 2^e
    const std::uint32_t fraction = (n - (1u << e)) << (23 - e);       // the 23 bits below the leading 1
    std::string out;
    out += static_cast<char>(fraction & 0xFF);
    out += static_cast<char>((fraction >> 8) & 0xFF);
    out += static_cast<char>((fraction >> 16) & 0x7F);                // sign bit 0
    out += static_cast<char>(e + 129);
    return out;
}

// The fifth byte is 0 for every conference. It is added as a char, because a "\0" literal would
// append nothing.
std::string indexEntry(std::uint32_t headerRecord) { return mbf(headerRecord) + '\0'; }

std::string indexName(int conference) {
    std::string digits = std::to_string(conference < 0 ? -conference : conference);
    // The zeros are counted from the digits alone and go before the minus sign: -5 gives two
    // zeros, then "-5", so 00-5.NDX.
    std::string name = digits.size() < 3 ? std::string(3 - digits.size(), '0') : std::string();
    if (conference < 0) name += '-';
    return name + digits + ".NDX";
}

namespace {

// Going through the unsigned type gives the two's complement bytes: -7 is 0xFFF9, stored as F9 FF.
std::string le16(std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

}  // namespace

// The offsets result only from the widths before them, so changing one width moves every later
// field and breaks the total of 128.
std::string headerRecord(const Header& h) {
    std::string r;
    r += h.status;                  // 0
    r += pad(h.number, 7);          // 1
    r += pad(h.date, 8);            // 8
    r += pad(h.time, 5);            // 16
    r += pad(h.to, 25);             // 21
    r += pad(h.from, 25);           // 46
    r += pad(h.subject, 25);        // 71
    r += pad(h.password, 12);       // 96
    r += pad(h.reference, 8);       // 108
    r += pad(h.blocks, 6);          // 116
    r += static_cast<char>(h.active);  // 122
    r += le16(h.conference);        // 123
    r += le16(h.logical);           // 125
    r += h.networkTag;              // 127
    return r;
}

std::vector<std::string> textRecords(const std::vector<std::string>& lines) {
    std::string body;
    for (const std::string& line : lines) body += line + lineTerminator;
    std::vector<std::string> records;
    std::size_t at = 0;
    for (; body.size() - at >= recordSize; at += recordSize) records.push_back(body.substr(at, recordSize));
    // A line of 127 characters fills one record with its terminator. With 128 characters the body
    // is 129 bytes, and the single byte left over is the terminator, which is dropped.
    if (body.size() - at > 1) records.push_back(pad(body.substr(at), recordSize));
    return records;
}

Packet::Packet() : dat_(banner()) {}

void Packet::add(std::int16_t conference, Header h, const std::vector<std::string>& lines) {
    // Records count from 1 and the banner is the first, so the first message's header is record 2.
    // This must be taken before dat_ grows.
    const std::uint32_t headerRecord_ = records() + 1;
    ndx_[indexName(conference)] += indexEntry(headerRecord_);
    const std::vector<std::string> text = textRecords(lines);
    // `h` is a copy, so the fields overwritten from here on do not change the caller's header.
    h.status = conference == 0 ? '*' : ' ';
    h.conference = conference;
    h.logical = ++logical_;
    // The count includes the header itself, so a message without text has "1".
    h.blocks = std::to_string(text.size() + 1);
    h.active = 0xE1;
    h.password = std::string(12, ' ');
    h.networkTag = ' ';
    dat_ += headerRecord(h);
    for (const std::string& r : text) dat_ += r;
}

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

std::string txtRecord(const TxtMessage& m) {
    std::vector<std::string> lines = {m.conference, m.number, m.to, m.from, m.subject, m.when, m.reference,
                                      std::to_string(m.lines.size())};
    lines.insert(lines.end(), m.lines.begin(), m.lines.end());
    return crlfLines(lines);
}

std::string replyPacket(const std::vector<std::pair<std::string, std::string>>& headersAndBodies) {
    std::string dat = pad("Produced by an offline reader", recordSize);
    for (const auto& [header, body] : headersAndBodies) {
        dat += header;
        dat += body;
        // A body that already ends on a record boundary, an empty one included, gets no fill;
        // without the check it would gain a whole blank record.
        if (body.size() % recordSize != 0) dat.append(recordSize - body.size() % recordSize, ' ');
    }
    return dat;
}

Header storedHeader(std::string_view number, std::string_view date, std::string_view time, std::string_view to,
                    std::string_view from, std::string_view subject, std::string_view reference) {
    // The block count stays empty and so comes out as blanks, unless the caller or Packet::add
    // sets it.
    Header h;
    h.number = number;
    h.date = date;
    h.time = time;
    h.to = to;
    h.from = from;
    h.subject = subject;
    h.reference = reference;
    return h;
}

std::string replyHeader(std::string_view number, std::string_view date, std::string_view time, std::string_view to,
                        std::string_view from, std::string_view subject, std::string_view reference,
                        std::string_view blocks) {
    Header h = storedHeader(number, date, time, to, from, subject, reference);
    h.blocks = blocks;
    h.conference = 5;
    h.logical = 1;
    return headerRecord(h);
}

}  // namespace qwk_expect
