#include "converter/reply_neutraliser.h"

namespace brindlex {

namespace {

void trimBlanks(std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, first);
}

// Drops a closing LF, NULs disregarded; true when something was dropped.
bool dropClosingLf(std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && s[end - 1] == '\0') --end;
    if (end == 0 || s[end - 1] != '\n') return false;
    while (end > 0 && (s[end - 1] == '\n' || s[end - 1] == '\0')) --end;
    s.erase(end);
    return true;
}

// Drops the double quotes that would open the reference's word field, with the NULs and blanks
// before them: NULs vanish on reading and blanks are skipped, so a quote behind them leads the
// field all the same. True when something was dropped.
bool dropLeadingQuotes(std::string& s) {
    const std::size_t lead = s.find_first_not_of(std::string_view("\0 ", 2));
    if (lead == std::string::npos || s[lead] != '"') return false;
    s.erase(0, s.find_first_not_of('"', lead));
    return true;
}

}  // namespace

std::string neutralisedLine(std::string_view line, LineKind kind) {
    // A text line without CR, 0x1A or LF goes out as it is.
    if (kind == LineKind::text && line.find_first_of(std::string_view("\r\x1A\n", 3)) == std::string_view::npos) {
        return std::string(line);
    }
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\r' || c == '\x1A') c = ' ';
        if (kind == LineKind::conference && (c == ' ' || c == ',')) continue;
        if (kind == LineKind::reference && c == ',') continue;
        out += c;
    }
    const bool trim = kind != LineKind::text;
    for (bool changed = true; changed;) {
        changed = false;
        if (trim) trimBlanks(out);
        if (kind == LineKind::reference && dropLeadingQuotes(out)) changed = true;
        if (dropClosingLf(out)) changed = true;
    }
    return out;
}

}  // namespace brindlex
