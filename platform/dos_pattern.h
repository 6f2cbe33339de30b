// DOS wildcard matching of one file name.
#pragma once

#include <string_view>

namespace platform {

// True when `name` matches `pattern` the way a DOS directory search matches it. Both are split
// at their last dot into a base and an extension (no dot: empty extension), and each part is
// matched on its own: `*` matches any run of characters, `?` one character or, at the end of a
// part, none. Letters compare without regard to case (ASCII). So *.NDX matches 007.ndx and
// A.B.NDX but not 007.NDX.BAK, and * alone matches only names without an extension.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

}  // namespace platform
