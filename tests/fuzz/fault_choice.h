// The fault a fuzz input asks for: one call of the host layer's system-call seam made to fail,
// chosen by one byte of the input, through the injector of tests/fault (which passes every call
// through to the system unless a failure is planned), linked in place of the real calls.
#pragma once

#include <cstdint>

namespace fuzz_support {

struct FaultChoice {
    bool any = false;
    int call = 0;    // the call, as numbered by the injector
    int skip = 0;    // calls of that kind let through before the failing one
    int error = 0;   // the errno it fails with
};

// 0 asks for no fault; every other value names a call, how many of its kind pass first, and the
// error, spread so that every call meets every error at some count.
FaultChoice faultFor(std::uint8_t byte);

// The name of the chosen call, for messages.
const char* callName(const FaultChoice& fault);

// A call that retries what this error means (an interrupted read or write), so that the run must
// end as it does without the fault.
bool retried(const FaultChoice& fault);

// A close: the layer lets a failing close pass where nothing depends on it (a file closed
// before it is deleted and created anew, the packet folder's own handle, DOOR.SYS after it is
// read). Every other call's failure ends the run with its status.
bool mayPassUnnoticed(const FaultChoice& fault);

// Plans the fault for the calls made while it lives; forgets every plan and count when it ends.
class PlannedFault {
public:
    explicit PlannedFault(const FaultChoice& fault);
    ~PlannedFault();
    PlannedFault(const PlannedFault&) = delete;
    PlannedFault& operator=(const PlannedFault&) = delete;

    // Whether the failing call was made.
    bool met() const;

private:
    FaultChoice fault_;
};

}  // namespace fuzz_support
