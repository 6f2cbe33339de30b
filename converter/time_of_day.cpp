#include "converter/time_of_day.h"

#include "converter/message_header.h"
#include "converter/number_value.h"

#include <algorithm>
#include <cmath>

namespace brindlex {

DateAndTime fromDateTimeLine(std::string_view line) {
    DateAndTime fields{std::string(header_layout::dateWidth, ' '), std::string(header_layout::timeWidth, ' ')};
    fromDateTimeLine(line, fields.date, fields.time);
    return fields;
}

void fromDateTimeLine(std::string_view line, std::span<char> date, std::span<char> time) {
    putFixedWidth(date, line);
    const std::string_view fromTen = line.size() > 9 ? line.substr(9) : std::string_view{};
    putFixedWidth(time, fromTen);

    const std::string_view suffix = fromTen.size() >= 2 ? fromTen.substr(fromTen.size() - 2) : fromTen;
    if (suffix != "pm" && suffix != "am") return;
    const double hour = numberValue(fromTen.substr(0, 2));
    char buffer[40];
    std::string_view hour24;
    if (suffix == "pm" && hour != 12) {
        hour24 = lastTwoOfNumberText(hour + 12, buffer);
    } else if (suffix == "am" && hour == 12) {
        hour24 = lastTwoOfNumberText(0, buffer);
    }
    std::copy(hour24.begin(), hour24.end(), time.begin());
}

std::string toDateTimeLine(std::string_view date, std::string_view time) {
    std::string line;
    toDateTimeLine(date, time, line);
    return line;
}

void toDateTimeLine(std::string_view date, std::string_view time, std::string& line) {
    char fullTime[header_layout::timeWidth];
    const std::size_t given = std::min(time.size(), sizeof fullTime);
    std::fill(std::copy_n(time.begin(), given, fullTime), fullTime + sizeof fullTime, ' ');
    const std::string_view padded(fullTime, sizeof fullTime);
    double hour = std::nearbyint(numberValue(padded.substr(0, 2)));
    const bool pm = hour > 11;
    if (pm) hour = std::fmod(hour, 12.0);
    if (hour == 0) hour = 12;
    char buffer[40];
    line.assign(date);
    line += ' ';
    line += lastTwoOfNumberText(hour, buffer);
    line += padded.substr(2);
    line += pm ? " pm" : " am";
}

}  // namespace brindlex
