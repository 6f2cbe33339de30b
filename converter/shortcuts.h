// The converter's shortcuts. Each is a special case of one general rule of the exchange format or
// of the QWK records, kept beside that rule: its guard says when the shortcut may answer, and then
// it gives the bytes the general rule would give, for less work. Built with BRINDLEX_SHORTCUTS
// set to 0 (the CMake option BRINDLEX_SHORTCUTS=OFF) no shortcut answers and the general rules
// alone produce every byte; the tests hold the two builds equal.
#pragma once

// The build says which: CMake defines the macro for every target that links the converter. A
// file compiled without it would silently pick one side, so that is an error.
#ifndef BRINDLEX_SHORTCUTS
#error "BRINDLEX_SHORTCUTS must be defined (1: the shortcuts answer, 0: the general rules alone)"
#endif
#if BRINDLEX_SHORTCUTS != 0 && BRINDLEX_SHORTCUTS != 1
#error "BRINDLEX_SHORTCUTS must be 0 or 1"
#endif

namespace brindlex {

inline constexpr bool shortcutsOn = BRINDLEX_SHORTCUTS != 0;

}  // namespace brindlex
