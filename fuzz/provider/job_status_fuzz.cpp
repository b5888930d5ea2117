// The XCU's job status: the split gives back the whole text, and every status
// has one of the installer's outcomes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tovaprovider/esw_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string status(reinterpret_cast<const char *>(data), size);
    const auto parts = xcu::provider::split_esw_job_status(status);
    const bool has_bar = status.find('|') != std::string::npos;
    const std::string joined = has_bar
                                   ? std::string(parts.detail) + "|" + std::string(parts.job_text)
                                   : std::string(parts.job_text);
    if (joined != status) {
        std::abort();
    }
    strHexToDec(status.c_str());
    const auto outcome = xcu::provider::esw_job_outcome(status);
    if (outcome.message == nullptr || (outcome.ended != (outcome.code != 62))) {
        std::abort();
    }
    return 0;
}
