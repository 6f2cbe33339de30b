// The date/time line of MESSAGES.TXT (MM-DD-YY, a separator, HH:MM in 12-hour form, "am" or
// "pm") against the header's date and 24-hour time fields.
#pragma once

#include "converter/qwk_format.h"

#include <string>
#include <string_view>

namespace brindlex {

struct DateAndTime {
    std::string date;  // 8 bytes
    std::string time;  // 5 bytes, 24-hour
};

// The header's fields from a date/time line: characters 1-8 and 10-14, blank-padded, the hour
// moved to 24-hour form by the line's closing "am" or "pm". The second form stores them straight
// into a header record's date and time fields.
DateAndTime fromDateTimeLine(std::string_view line);
void fromDateTimeLine(std::string_view line, Record& header);

// The date/time line for stored fields: date, blank, 12-hour hour, the rest of the time from its
// third character, blank, "am" or "pm". The second form reuses the storage of `line`.
std::string toDateTimeLine(std::string_view date, std::string_view time);
void toDateTimeLine(std::string_view date, std::string_view time, std::string& line);

}  // namespace brindlex
