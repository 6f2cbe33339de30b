#include "fault_choice.h"

#include "fault/injector.h"

#include <array>
#include <cerrno>
#include <numeric>

namespace fuzz_support {

namespace {

namespace fi = fault_injection;

// The calls that can fail: every call of the seam but the waits, which come last.
constexpr int callCount = static_cast<int>(fi::Call::nanosleep);

// Five errors against the calls of the seam: with no common factor between the two counts, every
// pair of a call and an error comes up as the byte runs through its values. Each stands for a
// status that no refusal and no unknown error gives (a full disk 61, too many files 67, a
// read-only disk 70), except EIO (57, also the status of any error not named), and EINTR,
// which a read or write retries.
constexpr std::array errors = {ENOSPC, EMFILE, EROFS, EIO, EINTR};
static_assert(std::gcd(callCount, static_cast<int>(errors.size())) == 1);

fi::Call callOf(const FaultChoice& fault) { return static_cast<fi::Call>(fault.call); }

}  // namespace

FaultChoice faultFor(std::uint8_t byte) {
    if (byte == 0) return {};
    const int v = byte - 1;
    return {true, v % callCount, v / callCount, errors[static_cast<std::size_t>(v) % errors.size()]};
}

const char* callName(const FaultChoice& fault) { return fi::nameOf(callOf(fault)); }

bool retried(const FaultChoice& fault) {
    const fi::Call c = callOf(fault);
    return fault.error == EINTR && (c == fi::Call::read || c == fi::Call::write || c == fi::Call::pwrite);
}

bool mayPassUnnoticed(const FaultChoice& fault) { return callOf(fault) == fi::Call::close; }

PlannedFault::PlannedFault(const FaultChoice& fault) : fault_(fault) {
    fi::reset();
    if (fault_.any) fi::failCall(callOf(fault_), fault_.error, fault_.skip);
}

PlannedFault::~PlannedFault() { fi::reset(); }

bool PlannedFault::met() const { return fault_.any && fi::calls(callOf(fault_)) > fault_.skip; }

}  // namespace fuzz_support
