// The state file reader over arbitrary file contents: every value it takes
// is a terminated text of its table, and what it takes can be written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "get_xcu_schema/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (f == nullptr) {
        return 0;
    }
    xcu::schema::StateTables state;
    xcu::schema::read_state_stream(f, state);
    std::fclose(f);
    for (const auto &value : state.values) {
        if (std::memchr(value, '\0', sizeof value) == nullptr ||
            std::strchr(value, '"') != nullptr) {
            std::abort();
        }
    }
    return 0;
}
