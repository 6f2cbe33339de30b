// The DOS conditions that a POSIX host has no errno for. Their messages are the system's own
// descriptions of the nearest host failure, so that a program printing ec.message() shows what
// the system would have said.
#include "platform/host.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {

class HostCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "host"; }

    std::string message(int value) const override {
        switch (static_cast<HostErrc>(value)) {
            case HostErrc::pathNotFound: return std::strerror(ENOENT);
            case HostErrc::badFileName: return std::strerror(EINVAL);
            case HostErrc::deviceUnavailable: return std::strerror(ENODEV);
        }
        return "unknown host error " + std::to_string(value);
    }
};

}  // namespace

const std::error_category& hostCategory() noexcept {
    static const HostCategory category;
    return category;
}

std::error_code make_error_code(HostErrc e) noexcept {
    return {static_cast<int>(e), hostCategory()};
}

}  // namespace platform
