// The converter's one failure: a numbered status that ends the run. Every failure is thrown as
// a ConverterFailure and caught once, at the top of the program, which turns it into the exit
// status after the open files have been closed with what they hold.
#pragma once

#include <system_error>

namespace brindlex {

// The failure numbers, with the names under which the DOS tradition knows them. Their names and
// causes, as the status tables of the documentation give them, are in statuses.txt beside this
// file, which a test holds to this list.
enum Status : int {
    statusOk = 0,
    statusIllegalFunctionCall = 5,
    statusOverflow = 6,
    statusOutOfMemory = 7,
    statusOutOfStringSpace = 14,
    statusDeviceFault = 25,
    statusFileNotFound = 53,
    statusDeviceIoError = 57,
    statusDiskFull = 61,
    statusInputPastEnd = 62,
    statusBadRecordNumber = 63,
    statusBadFileName = 64,
    statusTooManyFiles = 67,
    statusDeviceUnavailable = 68,
    statusPermissionDenied = 70,
    statusDiskNotReady = 71,
    statusDiskMediaError = 72,
    statusPathFileAccessError = 75,
    statusPathNotFound = 76,
};

struct ConverterFailure {
    int status;
};

[[noreturn]] void fail(int status);

// The status that a host error stands for.
int statusFor(std::error_code ec) noexcept;

// Fails with the status of `ec` when it holds an error.
inline void check(std::error_code ec) {
    if (ec) fail(statusFor(ec));
}

}  // namespace brindlex
