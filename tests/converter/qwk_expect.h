// Expected bytes for the end-to-end cases, put together field by field from the file layouts:
// 128-byte header records, text records, .NDX entries, MESSAGES.TXT records. Nothing here uses
// the converter's own codecs; the banner's wording, the producer's free choice, is the program's
// own text (its form is checked on its own).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qwk_expect {

constexpr std::size_t recordSize = 128;
constexpr char lineTerminator = '\xE3';

// Left-justified and blank-filled to `width`, or cut to it.
std::string pad(std::string_view text, std::size_t width);

// Record 1 of a built packet.
std::string banner();

// The record number as an MBF single, worked out from the exponent and fraction bits.
std::string mbf(std::uint32_t recordNumber);
std::string indexEntry(std::uint32_t headerRecord);
// 000.NDX, 007.NDX, 1234.NDX, 00-5.NDX, 0-42.NDX, -123.NDX.
std::string indexName(int conference);

// A header record; text fields are blank-filled or cut to their width.
struct Header {
    char status = ' ';
    std::string number, date, time, to, from, subject;
    std::string password = std::string(12, ' ');
    std::string reference, blocks;
    unsigned char active = 0xE1;
    std::int16_t conference = 0;
    std::int16_t logical = 0;
    char networkTag = ' ';
};
std::string headerRecord(const Header& h);

// A header with the text fields a message of MESSAGES.TXT gives it; every other field as above.
Header storedHeader(std::string_view number, std::string_view date, std::string_view time, std::string_view to,
                    std::string_view from, std::string_view subject, std::string_view reference);

// The text records of a message: every line followed by 0xE3, cut into 128-byte records, the
// last one filled with blanks; a last piece of one byte (the lone terminator) is not written.
std::vector<std::string> textRecords(const std::vector<std::string>& lines);

// What a build run should leave: MESSAGES.DAT and the .NDX files.
class Packet {
public:
    Packet();
    // Adds a message; `h` gives the stored number, date, time, to, from, subject and reference;
    // status, conference, logical number and block count follow from the message's place.
    void add(std::int16_t conference, Header h, const std::vector<std::string>& lines);
    // MESSAGES.DAT so far.
    const std::string& dat() const { return dat_; }
    const std::map<std::string, std::string>& indexes() const { return ndx_; }
    std::uint32_t records() const { return static_cast<std::uint32_t>(dat_.size() / recordSize); }

private:
    std::string dat_;
    std::map<std::string, std::string> ndx_;
    std::int16_t logical_ = 0;
};

// Lines, each followed by CR LF.
std::string crlfLines(const std::vector<std::string>& lines);

// One MESSAGES.TXT record with the line count N = the number of text lines.
struct TxtMessage {
    std::string conference, number, to, from, subject, when, reference;
    std::vector<std::string> lines;
};
std::string txtRecord(const TxtMessage& m);

// A reply packet's MESSAGES.DAT: record 1 (any producer text), then messages given as raw
// header records and the raw bytes of their text records (cut and NUL-free blank fill done here).
std::string replyPacket(const std::vector<std::pair<std::string, std::string>>& headersAndBodies);

// A header of a reply: the fields that the extractor reads, the rest blank.
std::string replyHeader(std::string_view number, std::string_view date, std::string_view time,
                        std::string_view to, std::string_view from, std::string_view subject,
                        std::string_view reference, std::string_view blocks);

}  // namespace qwk_expect
