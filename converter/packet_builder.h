// Build mode: MESSAGES.TXT into MESSAGES.DAT and one .NDX index per conference.
#pragma once

#include "platform/host.h"

namespace brindlex {

void buildPacket(const platform::Directory& dir);

}  // namespace brindlex
