#include "converter/file_probe.h"

#include "converter/failure.h"

namespace brindlex {

bool fileExists(const platform::Directory& dir, std::string_view pattern) {
    bool found = false;
    check(platform::findFirst(dir, pattern, found));
    return found;
}

}  // namespace brindlex
