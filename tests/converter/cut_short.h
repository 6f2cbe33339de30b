// What an output of a run that stopped early may hold, for the fault matrix and the fuzz targets
// alike: a beginning of what the complete run writes, in the file's own units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qwk_expect {

// A message of a built MESSAGES.DAT: the record number (from 0) of its header, its block count
// and its conference; the walk stops at a header whose block count is not yet written.
struct DatMessage {
    std::size_t header = 0;
    std::size_t blocks = 0;
    std::int16_t conference = 0;
    std::size_t end() const;  // the byte after its last record
};
std::vector<DatMessage> datMessages(const std::string& dat);

// The rule, by the file's name (any case, any folder): MESSAGES.DAT is whole records, each as in
// the complete file, except that the header of the last message it holds may still carry its
// provisional block count (the count of the message before it, blanks for the first) when that
// message is not whole in the file or `rewriteMayHaveFailed` (the rewrite of the header was what
// failed); an index is whole entries of the complete one; any other file a prefix of the complete
// one. The problem found, or empty.
std::string cutShortProblem(std::string_view name, const std::string& got, const std::string& whole,
                            bool rewriteMayHaveFailed);

}  // namespace qwk_expect
