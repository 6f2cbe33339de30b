// Extract mode: a MESSAGES.DAT of uploaded replies into MESSAGES.TXT.
#pragma once

#include "platform/host.h"

namespace brindlex {

void extractReplies(const platform::Directory& dir);

}  // namespace brindlex
