#include "converter/time_of_day.h"

#include "converter/message_header.h"
#include "converter/number_value.h"

#include <cmath>

namespace brindlex {

DateAndTime fromDateTimeLine(std::string_view line) {
    DateAndTime fields;
    fields.date = fixedWidth(line, header_layout::dateWidth);
    const std::string_view fromTen = line.size() > 9 ? line.substr(9) : std::string_view{};
    fields.time = fixedWidth(fromTen, header_layout::timeWidth);

    const std::string_view suffix = fromTen.size() >= 2 ? fromTen.substr(fromTen.size() - 2) : fromTen;
    const double hour = numberValue(fromTen.substr(0, 2));
    char buffer[40];
    if (suffix == "pm" && hour != 12) {
        fields.time.replace(0, 2, lastTwoOfNumberText(hour + 12, buffer));
    } else if (suffix == "am" && hour == 12) {
        fields.time.replace(0, 2, lastTwoOfNumberText(0, buffer));
    }
    return fields;
}

std::string toDateTimeLine(std::string_view date, std::string_view time) {
    const std::string fullTime = fixedWidth(time, header_layout::timeWidth);
    double hour = std::nearbyint(numberValue(std::string_view(fullTime).substr(0, 2)));
    const bool pm = hour > 11;
    if (pm) hour = std::fmod(hour, 12.0);
    if (hour == 0) hour = 12;
    char buffer[40];
    std::string line(date);
    line += ' ';
    line += lastTwoOfNumberText(hour, buffer);
    line += std::string_view(fullTime).substr(2);
    line += pm ? " pm" : " am";
    return line;
}

}  // namespace brindlex
