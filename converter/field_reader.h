// Reading MESSAGES.TXT field by field. Each read takes exactly one field from the current
// position and stops after that field's terminator; the rest of a line is never skipped.
//
// A CR ends a field (with the LF after it); a CR that directly follows an LF of the same field
// ends nothing. An LF never ends anything. A read that meets the end of the file before the
// first character of its field fails with status 62; a field longer than 32767 characters
// fails with status 5.
#pragma once

#include "converter/byte_reader.h"
#include "converter/qwk_format.h"
#include "converter/shortcuts.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlex {

// Leading blanks skipped; ends at a blank, a comma or a CR. After a blank, further blanks are
// skipped and a comma, or a CR with its LF, is taken as well. The second form reads into `text`,
// reusing its storage.
std::string readNumberText(ByteReader& in);
void readNumberText(ByteReader& in, std::string& text);

// A number field's value: the number value rule, rounded half to even, status 6 outside 16 bits.
std::int16_t readNumberField(ByteReader& in);

// Leading blanks skipped. A value in double quotes runs to the closing quote, with commas and line
// ends as data; otherwise it ends at a comma or a CR, loses its LFs, leading blanks, tabs and LFs
// and trailing blanks. readWordView gives a view of the reader's block where the value lies there
// as it is (its shortcut, usualWordView), of `spill` otherwise; readWordField a copy of that.
// generalWordField is the general rule alone, reading into `value` and reusing its storage.
std::string readWordField(ByteReader& in);
std::string_view readWordView(ByteReader& in, std::string& spill);
void generalWordField(ByteReader& in, std::string& value);

// Every byte up to the CR, verbatim. readLineView (below) gives a view, through its shortcut,
// readLineField a copy of that; generalLineField is the general rule alone, reading into `line`
// and reusing its storage.
std::string readLineField(ByteReader& in);
void generalLineField(ByteReader& in, std::string& line);

// Whether the CR at `at` of `run` ends the usual line that starts the run: it follows no LF of
// the line, and the byte behind it (an LF to take with it, or not) lies in the run too, so that
// no refill is needed to look. Then the line end takes lineEndSize bytes.
inline bool endsUsualLine(std::string_view run, std::size_t at) {
    return at + 1 < run.size() && (at == 0 || run[at - 1] != '\n');
}
inline std::size_t lineEndSize(std::string_view run, std::size_t at) { return run[at + 1] == '\n' ? 2 : 1; }

// Shortcut of the line field (generalLineField), for the usual line: its first CR lies in the
// reader's run, within the longest line, and ends it (endsUsualLine). Then the line is the run up
// to that CR, taken with its line end. Any other line is left to the general rule: false, nothing
// taken.
inline bool usualLineView(ByteReader& in, std::string_view& line) {
    const std::string_view run = in.run();
    const std::size_t at = run.find('\r');
    if (at == std::string_view::npos || at > maxTextLength || !endsUsualLine(run, at)) return false;
    in.advance(at + lineEndSize(run, at));
    line = run.substr(0, at);
    return true;
}

// A line field without a copy when the line lies in the block being read: the result is a view of
// the reader's block, valid until the reader is used again, or of `spill`, which holds the line
// otherwise. Kept here, inline, since every line of a message's text is read through it.
inline std::string_view readLineView(ByteReader& in, std::string& spill) {
    if constexpr (shortcutsOn) {
        std::string_view line;
        if (usualLineView(in, line)) return line;
    }
    generalLineField(in, spill);
    return spill;
}

}  // namespace brindlex
