// Makes the lines of an uploaded reply safe to write into MESSAGES.TXT: whatever bytes a reply
// holds, the file reads back by the exchange format's rules as one record per message, with its
// stated line count and every header line in its place. Lines that hold none of the offending
// bytes come back exactly as given.
//
// - CR and 0x1A become blanks (a CR would end the line early, a 0x1A would end the file).
// - An LF that would be the last byte of a line (NULs disregarded) is dropped, with the NULs
//   around it: the CR that ends the line would otherwise end nothing.
// - The conference line loses its blanks and commas (they end a number field).
// - The reference line loses its commas (they end a word field) and any double quote it would
//   begin with, NULs and blanks before it included (a quote opens a value that runs across
//   lines).
#pragma once

#include <string>
#include <string_view>

namespace brindlex {

enum class LineKind {
    text,        // a line field written as it is: the date/time line and the message text
    trimmed,     // a line field written trimmed: To, From, Subject
    conference,  // the number field of line 1, trimmed
    reference,   // the word field of line 7, trimmed
};

std::string neutralisedLine(std::string_view line, LineKind kind);

// The same, without a copy for a line that needs no change: the result is `line` itself, or the
// changed line made in `storage`.
std::string_view neutralisedLine(std::string_view line, LineKind kind, std::string& storage);

}  // namespace brindlex
