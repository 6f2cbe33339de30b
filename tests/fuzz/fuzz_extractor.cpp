// MESSAGES.DAT of any bytes through the extractor, in a real folder: every run ends with a
// status, and after a normal end the scratch file is gone.
#include "converter/failure.h"
#include "converter/reply_extractor.h"
#include "fuzz_support.h"
#include "platform/host.h"

#include <new>
#include <stdexcept>

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& folder = fuzz_support::scratchFolder();
    std::error_code ec;
    std::filesystem::remove(folder / "BRINDLEX.TMP", ec);  // left by a run that failed
    fuzz_support::writeWhole(folder / "MESSAGES.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    platform::Folder dir;
    if (platform::openFolder(folder.string(), brindlex::extractorNames, dir)) fuzz_support::broken("scratch folder not found");
    bool ended = false;
    try {
        brindlex::extractReplies(dir);
        ended = true;
    } catch (const brindlex::ConverterFailure&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (ended && std::filesystem::exists(folder / "BRINDLEX.TMP")) fuzz_support::broken("scratch file left after a normal end");
    return 0;
}
