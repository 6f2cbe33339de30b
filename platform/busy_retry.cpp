#include "platform/busy_retry.h"

#include <cerrno>
#include <string>

namespace platform {

namespace {

class DeletePendingCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "delete pending"; }
    std::string message(int) const override { return std::generic_category().message(EACCES); }
    std::error_condition default_error_condition(int) const noexcept override {
        return std::errc::permission_denied;
    }
};

}  // namespace

const std::error_category& deletePendingCategory() noexcept {
    // Categories compare by address, so all callers must share this one object.
    static const DeletePendingCategory category;
    return category;
}

bool fileInUse(const std::error_code& ec) noexcept {
    // A success is no condition: the comparisons below, each a call of the category, need not run.
    if (!ec) return false;
    return ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy ||
           ec.category() == deletePendingCategory();
}

}  // namespace platform
