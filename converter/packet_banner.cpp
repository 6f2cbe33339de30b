/*
 * Lays the banner text over a blank-filled record; the size check keeps the copy inside it.
 */
#include "converter/packet_banner.h"

#include <algorithm>

namespace brindlex {

static_assert(packetBannerText.size() <= recordSize);

Record packetBanner() {
    Record record;
    record.fill(' ');
    std::copy(packetBannerText.begin(), packetBannerText.end(), record.begin());
    return record;
}

}  // namespace brindlex
