#include "converter/time_of_day.h"

#include "converter/message_header.h"
#include "converter/number_value.h"

#include <algorithm>
#include <cmath>

namespace brindlex {

namespace {

// Sets `field` to at most `width` bytes of `text`, blank-filled to the width.
void setFixedWidth(std::string& field, std::string_view text, std::size_t width) {
    field.assign(text.substr(0, width));
    field.resize(width, ' ');
}

}  // namespace

DateAndTime fromDateTimeLine(std::string_view line) {
    DateAndTime fields;
    fromDateTimeLine(line, fields);
    return fields;
}

void fromDateTimeLine(std::string_view line, DateAndTime& fields) {
    setFixedWidth(fields.date, line, header_layout::dateWidth);
    const std::string_view fromTen = line.size() > 9 ? line.substr(9) : std::string_view{};
    setFixedWidth(fields.time, fromTen, header_layout::timeWidth);

    const std::string_view suffix = fromTen.size() >= 2 ? fromTen.substr(fromTen.size() - 2) : fromTen;
    if (suffix != "pm" && suffix != "am") return;
    const double hour = numberValue(fromTen.substr(0, 2));
    char buffer[40];
    if (suffix == "pm" && hour != 12) {
        fields.time.replace(0, 2, lastTwoOfNumberText(hour + 12, buffer));
    } else if (suffix == "am" && hour == 12) {
        fields.time.replace(0, 2, lastTwoOfNumberText(0, buffer));
    }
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
