// What must hold of the MESSAGES.TXT that extract mode writes for a reply packet, whatever bytes
// the replies hold, checked by reading it back by the exchange file's reading rules (the
// converter's field reader):
// - exactly one record per message, and nothing after the last;
// - each record's line 2 reads as 0 and its line count is the number of text lines the reply
//   holds, so that every header line is in its place;
// - a field that holds no offending byte comes out exactly: the conference (from the message
//   number field), To, From, Subject and the reference as their fields say, trimmed of blanks;
//   the date/time line led by the date field; every text line as the reply gives it.
// Used by the end-to-end reply cases and the reply property alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reply_readback {

// One reply as its packet holds it: the 128-byte header record and its text records.
struct Reply {
    std::string header;
    std::string text;
};

// The replies of a packet whose block counts are plain decimal numbers, after record 1 (the
// producer's).
std::vector<Reply> repliesOf(std::string_view dat);

// The text lines that a reply's records hold: every 0xE3 ends one; what follows the last 0xE3
// loses its trailing NULs, then its trailing blanks, and is a line when anything is left.
std::vector<std::string> textLines(std::string_view text);

// What `txt`, written for `replies`, fails to hold; empty when it all holds.
std::string problems(std::string_view txt, const std::vector<Reply>& replies);

}  // namespace reply_readback
