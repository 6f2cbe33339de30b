/*
 * Chooses the status number for an error code and throws it: check() in the header passes the
 * result of statusFor to fail.
 */
#include "converter/failure.h"

#include "platform/host.h"

#include <cerrno>

namespace brindlex {

void fail(int status) { throw ConverterFailure{status}; }

int statusFor(std::error_code ec) noexcept {
    // Host codes are numbered by HostErrc, not by errno, so they are sorted out before the errno
    // switch.
    if (ec.category() == platform::hostCategory()) {
        switch (static_cast<platform::HostErrc>(ec.value())) {
        case platform::HostErrc::pathNotFound: return statusPathNotFound;
        case platform::HostErrc::badFileName: return statusBadFileName;
        case platform::HostErrc::deviceUnavailable: return statusDeviceUnavailable;
        }
        // Reached by a host value that no case names.
        return statusDeviceIoError;
    }
    // Brings a platform's own code to its portable errno value; one without such a value keeps
    // another category and counts as a device I/O error.
    const std::error_condition cond = ec.default_error_condition();
    if (cond.category() != std::generic_category()) return statusDeviceIoError;
    switch (cond.value()) {
    case ENOENT: return statusFileNotFound;
    case ENOTDIR:
    case ELOOP: return statusPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return statusPathFileAccessError;
    case EROFS:
    case EBUSY:
    case ETXTBSY: return statusPermissionDenied;
    case ENOSPC:
#ifdef EDQUOT
    // Guarded because not every platform defines EDQUOT.
    case EDQUOT:
#endif
    case EFBIG: return statusDiskFull;
    case EMFILE:
    case ENFILE: return statusTooManyFiles;
    case ENOMEM: return statusOutOfMemory;
    case ENAMETOOLONG:
    case EINVAL: return statusBadFileName;
    case ENODEV:
    case ENXIO: return statusDeviceUnavailable;
    case EIO:
    default: return statusDeviceIoError;
    }
}

}  // namespace brindlex
