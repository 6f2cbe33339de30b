// Files briefly in use. Another process may hold a file for a moment: an SMB server that still
// has it open after the client's close returned, an antivirus or indexer that opens each new
// file. A delete, create or open that meets such a file is tried again after growing waits,
// about one second in all; only then does its failure stand. No other failure is tried again.
//
// Each try is the whole call as the first was: the same entry, the same flags, the same refusals
// of links and of what is no file.
#pragma once

#include "platform/host_calls.h"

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

// The waits between the tries, in milliseconds: growing, one second in all.
inline constexpr std::array<unsigned, 7> busyWaits = {10, 20, 40, 80, 150, 250, 450};

// Makes `attempt` (a call that returns its failure) until it succeeds, fails for another reason
// than a file in use, or has waited every one of busyWaits; the last try's failure is the result.
// `retried` becomes true when a try followed a wait.
template <typename Attempt>
std::error_code retryWhileInUse(Attempt&& attempt, bool& retried) {
    retried = false;
    std::error_code ec = attempt();
    for (const unsigned milliseconds : busyWaits) {
        if (!fileInUse(ec)) break;
        host::pause(milliseconds);
        retried = true;
        ec = attempt();
    }
    return ec;
}

template <typename Attempt>
std::error_code retryWhileInUse(Attempt&& attempt) {
    bool retried = false;
    return retryWhileInUse(attempt, retried);
}

}  // namespace platform
