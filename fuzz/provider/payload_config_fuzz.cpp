// The payload configuration matcher over any file. The first line names the
// device's DFN, the rest is the configuration.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "descriptor_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t end = input.find('\n');
    // A DFN of at most TOVA_TEXT_SIZE - 1 characters is accepted, which leaves room for a
    // terminator in a field of that size.
    if (end == std::string_view::npos || end >= TOVA_TEXT_SIZE) {
        return 0;
    }
    const std::string_view dfn = input.substr(0, end);
    // The line end belongs to neither part: "ab\ncd" gives the DFN "ab" and the configuration
    // "cd".
    std::vector<char> config(input.begin() + static_cast<long>(end) + 1, input.end());
    config.push_back('\0');
    std::FILE *in = fmemopen(config.data(), config.size(), "r");
    if (in == nullptr) {
        return 0;
    }
    PayloadResult out[TOVA_PAYLOAD_RESULT_MAX] = {};
    const auto count = xcu::provider::match_payloads(in, dfn, out, [](std::string_view) {});
    std::fclose(in);
    // An empty count is an accepted outcome and skips every check below.
    if (count && (*count < 0 || *count > TOVA_PAYLOAD_RESULT_MAX)) {
        std::abort();
    }
    for (int i = 0; count && i < *count; ++i) {
        if (std::memchr(out[i].payload, '\0', sizeof out[i].payload) == nullptr) {
            std::abort();
        }
        // Order is checked only when the first result has a nonzero one, and equal neighbours are
        // allowed: 1, 2, 2 passes, 2, 1 aborts, and 0, 5, 3 is not compared.
        if (out[0].order != 0 && i > 0 && out[i - 1].order > out[i].order) {
            std::abort();
        }
    }
    return 0;
}
