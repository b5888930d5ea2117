/*
 * Reads the three unpacking bounds from the environment, each falling back to its own default
 * independently of the others.
 */
#include "limits.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace xcu::unzipfile {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::uint64_t setting(const char *variable, std::uint64_t fallback) {
    const char *text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return fallback;
    const char *end = text + std::strlen(text);
    std::uint64_t value = 0;
    auto [stop, error] = std::from_chars(text, end, value);
    // The number must fill the whole text and fit 64 bits: "10MB", "+5" or " 5" gives the
    // fallback, while "0" counts as a bound of zero.
    return error == std::errc() && stop == end ? value : fallback;
}

}  // namespace

Limits limits_from_environment() {
    return Limits{setting("XCU_UNZIP_MAX_ENTRY_BYTES", kGiB),
                  setting("XCU_UNZIP_MAX_TOTAL_BYTES", 4 * kGiB),
                  setting("XCU_UNZIP_MAX_ENTRIES", 100000)};
}

}  // namespace xcu::unzipfile
