// Record 1 of a built MESSAGES.DAT: the producer's banner.
#pragma once

#include "converter/message_header.h"

namespace brindlex {

constexpr std::string_view packetBannerText =
    "QWK made by Brindlex.  The QWK format is an open standard for offline mail packets.";

Record packetBanner();

}  // namespace brindlex
