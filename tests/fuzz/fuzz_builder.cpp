// MESSAGES.TXT of any bytes through the builder, in a real folder: every run ends with a status,
// and MESSAGES.DAT is always whole 128-byte records.
#include "converter/failure.h"
#include "converter/packet_builder.h"
#include "fuzz_support.h"
#include "platform/host.h"

#include <new>
#include <stdexcept>

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& folder = fuzz_support::scratchFolder();
    fuzz_support::writeWhole(folder / "MESSAGES.TXT", std::string_view(reinterpret_cast<const char*>(data), size));
    platform::Folder dir;
    if (platform::openFolder(folder.string(), brindlex::builderNames, dir)) fuzz_support::broken("scratch folder not found");
    try {
        brindlex::buildPacket(dir);
    } catch (const brindlex::ConverterFailure&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::error_code ec;
    const auto datSize = std::filesystem::file_size(folder / "MESSAGES.DAT", ec);
    if (!ec && datSize % 128 != 0) fuzz_support::broken("MESSAGES.DAT is not whole records");
    return 0;
}
