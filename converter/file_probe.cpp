/*
 * Hands the probe straight to platform::findFirst, whose result is the answer.
 */
#include "converter/file_probe.h"

namespace brindlex {

bool fileExists(const platform::Folder& dir, std::string_view pattern) { return platform::findFirst(dir, pattern); }

}  // namespace brindlex
