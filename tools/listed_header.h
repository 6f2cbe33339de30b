// The header record of MESSAGES.DAT as the listing shows it: every field read from its offset,
// text fields exactly as stored (blank-padded to their width). Only the listing reads a header
// whole; the programs store and read the fields where they lie.
#pragma once

#include "converter/qwk_format.h"

#include <cstdint>
#include <string>

namespace qwk_listing {

struct MessageHeader {
    char status = ' ';
    std::string number;     // 7
    std::string date;       // 8, MM-DD-YY
    std::string time;       // 5, HH:MM in 24-hour form
    std::string to;         // 25
    std::string from;       // 25
    std::string subject;    // 25
    std::string password;   // 12
    std::string reference;  // 8
    std::string blocks;     // 6, decimal text, left-justified
    unsigned char active = 0;
    std::int16_t conference = 0;
    std::int16_t logicalNumber = 0;
    char networkTag = ' ';
};

MessageHeader readHeader(const brindlex::Record& record);

}  // namespace qwk_listing
