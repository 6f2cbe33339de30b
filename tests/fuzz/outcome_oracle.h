// What a converter run in a prepared packet folder must have done, judged against the run of the
// same input in a clean folder.
#pragma once

#include "packet_folder.h"

#include <optional>
#include <string>

namespace fuzz_bench {

struct Outcome {
    int status = 0;
    Listing files;  // the packet folder after the run
};

// The clean run by itself: a status that the input's content explains (no host error, nothing
// refused), MESSAGES.DAT in whole records; after a normal end of a build every header's blocks
// lead to the next and each index holds one entry per message of its conference, pointing at its
// header; after a normal end of an extraction no scratch file. Empty when all holds.
std::string checkClean(Mode mode, const Outcome& clean);

// A fault met in the run: the status its error stands for, and whether the call may fail unnoticed.
struct MetFault {
    int status = 0;
    bool mayPassUnnoticed = false;
};

// The run from a prepared state: each entry placed has its fate; the status and the outputs are
// the clean run's, or the refusal the state or the fault leads to, with each output a beginning
// of the clean run's (whole records, where only a header's block count may still be
// provisional). Where the run would end normally, a fault met ends it with the fault's status,
// unless the call may fail unnoticed; where the input makes it fail by itself, a fault met while
// that failure unwinds the run may only leave the outputs shorter. Empty when all holds.
std::string checkAgainstClean(Mode mode, const State& state, const Listing& placed, const Outcome& clean,
                              const Outcome& got, std::optional<MetFault> fault);

}  // namespace fuzz_bench
