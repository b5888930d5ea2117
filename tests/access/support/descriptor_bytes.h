// Building complex descriptors byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace xcu::test {

using Bytes = std::vector<uint8_t>;

inline Bytes tlv(uint8_t type, const Bytes &value) {
    Bytes out{type, static_cast<uint8_t>(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A node entry with its logic and partition IDs.
inline Bytes node(uint8_t logic_id, uint8_t partition_id, const Bytes &extra = {}) {
    return tlv(0xF0, cat({tlv(0x85, {logic_id}), tlv(0x86, {partition_id}), extra}));
}

inline Bytes header(uint8_t count) {
    return cat({tlv(0x01, {1, 2, 3, 4}), tlv(0x02, {5, 6}), tlv(0x03, {count})});
}

}  // namespace xcu::test
