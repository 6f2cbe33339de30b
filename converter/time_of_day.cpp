#include "converter/time_of_day.h"

#include "converter/message_header.h"
#include "converter/number_value.h"
#include "converter/shortcuts.h"

#include <algorithm>
#include <cmath>

namespace brindlex {

DateAndTime fromDateTimeLine(std::string_view line) {
    Record header{};
    fromDateTimeLine(line, header);
    using namespace header_layout;
    return {std::string(fieldText(header, dateOffset, dateWidth)), std::string(fieldText(header, timeOffset, timeWidth))};
}

namespace {

// Shortcut of the hour's rule in fromDateTimeLine (its value by the number value rule, the last
// two characters of the decimal text of the 24-hour hour), for the usual hour of two digits: its
// value is the digits' own, and its 24-hour form, up to 111, is written as its last two digits,
// with a blank before the 0 of 12 am. Any other hour is left to the general rule: false, nothing
// written.
bool usualHour(std::string_view fromTen, bool pm, std::span<char> time) {
    if (!isDigit(fromTen[0]) || !isDigit(fromTen[1])) return false;
    const int hour = (fromTen[0] - '0') * 10 + (fromTen[1] - '0');
    if (pm && hour != 12) {
        const int hour24 = hour + 12;
        time[0] = static_cast<char>('0' + hour24 / 10 % 10);
        time[1] = static_cast<char>('0' + hour24 % 10);
    } else if (!pm && hour == 12) {
        time[0] = ' ';
        time[1] = '0';
    }
    return true;
}

}  // namespace

void fromDateTimeLine(std::string_view line, Record& header) {
    using namespace header_layout;
    putField(header, dateOffset, dateWidth, line);
    const std::string_view fromTen = line.size() > 9 ? line.substr(9) : std::string_view{};
    putField(header, timeOffset, timeWidth, fromTen);
    const std::span<char> time = fieldBytes(header, timeOffset, timeWidth);

    const std::string_view suffix = fromTen.size() >= 2 ? fromTen.substr(fromTen.size() - 2) : fromTen;
    if (suffix != "pm" && suffix != "am") return;
    const bool pm = suffix == "pm";
    if constexpr (shortcutsOn) {
        if (usualHour(fromTen, pm, time)) return;
    }
    // The hour: the first two characters by the number value rule, written as the last two
    // characters of the decimal text of its 24-hour form.
    const double hour = numberValue(fromTen.substr(0, 2));
    char buffer[40];
    std::string_view hour24;
    if (pm && hour != 12) {
        hour24 = lastTwoOfNumberText(hour + 12, buffer);
    } else if (!pm && hour == 12) {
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
