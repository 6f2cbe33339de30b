// The faulty programs' front on the stand-in system calls (injector.h): the failure is planned
// from the environment when the program starts, and the report is written when it ends.
//
//   BRX_FAULT_OP          class of the call to fail: open read write seek stat close unlink dir
//   BRX_FAULT_N           which call of that class fails, counted from 1
//   BRX_FAULT_ERRNO       the error it fails with (ENOSPC, EIO, EACCES, EMFILE, EBUSY, ETXTBSY,
//                         ... or a number)
//   BRX_FAULT_LASTING     when set, the failing call fails again each time it is made again on
//                         the same file (a file lastingly in use); other calls pass
//   BRX_FAULT_THEN_ERRNO  when set, every call after the failing one fails too, with this error
//                         (the failures met while the program cleans up after the first)
//   BRX_FAULT_COUNTS      file that receives, when the process ends normally, the count of calls
//                         per class, whether the failure was met, and one line per call:
//                           call CLASS N FUNCTION create|folder|- ERRNO|- BYTES|- PATH
//                         (create: an open that may create; folder: an open of a folder or a call
//                         on its descriptor; ERRNO for a call made to fail, BYTES for a transfer
//                         that passed, or the milliseconds a wait asked for: class wait, which is
//                         counted and never waited)
#include "fault/injector.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace fault_injection;

int errnoFromText(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    static const std::map<std::string_view, int> names = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EACCES", EACCES}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
        {"EPERM", EPERM},   {"EROFS", EROFS}, {"EFBIG", EFBIG},   {"ENOMEM", ENOMEM}, {"EDQUOT", EDQUOT},
        {"ENOENT", ENOENT}, {"EINVAL", EINVAL}, {"EBUSY", EBUSY}, {"ETXTBSY", ETXTBSY},
    };
    if (auto it = names.find(text); it != names.end()) return it->second;
    return std::atoi(text);
}

class EnvironmentFront {
public:
    EnvironmentFront() {
        Class cls{};
        const char* op = std::getenv("BRX_FAULT_OP");
        const char* n = std::getenv("BRX_FAULT_N");
        const int error = errnoFromText(std::getenv("BRX_FAULT_ERRNO"));
        if (op != nullptr && n != nullptr && error != 0 && classNamed(op, cls) && std::atol(n) > 0) {
            failClass(cls, error, std::atoi(n) - 1);
        }
        if (const int then = errnoFromText(std::getenv("BRX_FAULT_THEN_ERRNO"))) failEveryCallAfterwards(then);
        if (const char* lasting = std::getenv("BRX_FAULT_LASTING"); lasting != nullptr && *lasting != '\0') failLastingly();
        if (const char* file = std::getenv("BRX_FAULT_COUNTS")) {
            reportFile_ = file;
            keepLog();
        }
    }
    EnvironmentFront(const EnvironmentFront&) = delete;
    EnvironmentFront& operator=(const EnvironmentFront&) = delete;

    ~EnvironmentFront() {
        if (reportFile_.empty()) return;
        std::FILE* f = std::fopen(reportFile_.c_str(), "w");
        if (f == nullptr) return;
        for (int i = 0; i < static_cast<int>(Class::count); ++i) {
            const auto cls = static_cast<Class>(i);
            std::fprintf(f, "count %s %ld\n", nameOf(cls), calls(cls));
        }
        std::fprintf(f, "fired %d\n", failureMet() ? 1 : 0);
        for (const LoggedCall& c : loggedCalls()) {
            const std::string error = c.failed ? std::to_string(c.error) : "-";
            const std::string bytes = c.bytes >= 0 ? std::to_string(c.bytes) : "-";
            std::fprintf(f, "call %s %ld %s %s %s %s %s\n", nameOf(classOf(c.call)), c.n, nameOf(c.call),
                         c.creates ? "create" : c.folder ? "folder" : "-", error.c_str(), bytes.c_str(), c.path.c_str());
        }
        std::fclose(f);
    }

private:
    std::string reportFile_;
};

// Made before main runs, gone after it has returned: the program's own calls all fall between.
const EnvironmentFront front;

}  // namespace
