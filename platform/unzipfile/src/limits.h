// The bounds of one unpacking, taken from the environment at each call.
#ifndef UNZIPFILE_LIMITS_H
#define UNZIPFILE_LIMITS_H

#include <cstdint>

namespace xcu::unzipfile {

struct Limits {
    std::uint64_t entry_bytes;
    std::uint64_t total_bytes;
    std::uint64_t entries;
};

// XCU_UNZIP_MAX_ENTRY_BYTES, XCU_UNZIP_MAX_TOTAL_BYTES and XCU_UNZIP_MAX_ENTRIES
// where they hold a decimal number, the defaults (1 GiB, 4 GiB, 100000) elsewhere.
Limits limits_from_environment();

}  // namespace xcu::unzipfile

#endif
