// Files briefly in use. Another process may hold a file for a moment: an SMB server that still
// has it open after the client's close returned, an antivirus or indexer that opens each new
// file. A delete, create or open that meets such a file is tried again after growing waits,
// about one second in all for one call; only then does its failure stand. No other failure is
// tried again.
//
// The waits of one run are bounded as well: every call made on one packet folder draws its waits
// from that folder's budget (about two seconds in all); once it is spent, a file in use fails at
// once. So however many files a folder holds in use, a run waits no more than that.
//
// Each try is the whole call as the first was: the same entry, the same flags, the same refusals
// of links, of what is no file and of read-only files. The attempt is told whether it follows a
// wait, so that it looks again at what it meets where the first try relied on the listing.
#pragma once

#include "platform/host_calls.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace platform {

// The failure of a Windows call on a file whose deletion is pending (the NT status behind its
// "access denied"). It stands for permission_denied, with EACCES's message, as any "access
// denied" does; only the retry tells it apart.
const std::error_category& deletePendingCategory() noexcept;

// Whether a failure is that of a file another process holds for now: busy (EBUSY; on Windows a
// sharing or lock violation), a program file being run (ETXTBSY), or a deletion pending.
bool fileInUse(const std::error_code& ec) noexcept;

// The waits between the tries of one call, in milliseconds: growing, one second in all.
inline constexpr std::array<unsigned, 7> busyWaits = {10, 20, 40, 80, 150, 250, 450};

// The milliseconds of waiting that one run may spend in all, over every call.
inline constexpr unsigned runWaitBudget = 2000;

// Makes `attempt` (a call taking `bool afterWait` and returning its failure) until it succeeds,
// fails for another reason than a file in use, has waited every one of busyWaits, or `budget`
// (milliseconds left to the run) is spent; each wait is cut to what is left of the budget. The
// last try's failure is the result. `retried` becomes true when a try followed a wait.
template <typename Attempt>
std::error_code retryWhileInUse(unsigned& budget, Attempt&& attempt, bool& retried) {
    retried = false;
    std::error_code ec = attempt(false);
    for (const unsigned wanted : busyWaits) {
        if (!fileInUse(ec) || budget == 0) break;
        const unsigned milliseconds = std::min(wanted, budget);
        budget -= milliseconds;
        host::pause(milliseconds);
        retried = true;
        ec = attempt(true);
    }
    return ec;
}

template <typename Attempt>
std::error_code retryWhileInUse(unsigned& budget, Attempt&& attempt) {
    bool retried = false;
    return retryWhileInUse(budget, attempt, retried);
}

}  // namespace platform
