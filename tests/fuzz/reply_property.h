// The extractor's injection-proofing as a property: a reply packet of any messages, with hostile
// bytes in every header field and in the text, gives a MESSAGES.TXT that holds what
// tests/converter/reply_readback.h states: read back by the exchange format's reading rules, one
// record per message with its stated line count and its header lines in place, and every field
// and line that holds no offending byte exactly as the reply gives it.
//
// The packet is drawn from a byte source: the fuzz input, or a seeded generator's bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace reply_property {

// Takes bytes one at a time; gives 0 once they run out.
class ByteSource {
public:
    explicit ByteSource(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t next() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }
    bool empty() const { return at_ >= bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Builds a packet from `source`, extracts it in `folder` and reads the result back. Returns an
// empty text when the property holds, otherwise what went wrong.
std::string check(ByteSource& source, const std::filesystem::path& folder);

}  // namespace reply_property
