// Parsing the complex descriptor into its node records.
#include <cstdlib>
#include <cstring>
#include <span>

#include "descriptor_parser.h"
#include "xcuaccess/multinode.h"

using namespace xcu::access::multinode;

namespace {

constexpr uint8_t kTag01 = 0x01;
constexpr uint8_t kTag02 = 0x02;
constexpr uint8_t kTagNodeCount = 0x03;
constexpr uint8_t kTagNode = 0xF0;

// The value length must equal the field size exactly. A tag 0x80 value of 15 bytes for the 16-byte
// field fails the whole parse, so no field is left half filled.
template <size_t N>
bool store(uint8_t (&field)[N], const Tlv &e) {
    if (e.value.size() != N) {
        return false;
    }
    std::memcpy(field, e.value.data(), N);
    return true;
}

bool store(uint8_t &field, const Tlv &e) {
    if (e.value.size() != 1) {
        return false;
    }
    field = e.value[0];
    return true;
}

// One sub-entry of a node entry; unknown sub-types are skipped.
bool parse_node_field(complex_node &node, const Tlv &e) {
    // A sub-type that occurs twice overwrites the earlier value, and one that is absent leaves the
    // zero from the allocation.
    switch (e.type) {
        case 0x80:
            return store(node.tag80_bytes, e);
        case 0x81:
            return store(node.tag81_bytes, e);
        case 0x82:
            return store(node.tag82_bytes, e);
        case 0x83:
            return store(node.tag83, e);
        case 0x84:
            return store(node.tag84, e);
        case 0x85:
            return store(node.logic_id, e);
        case 0x86:
            return store(node.partition_id, e);
        case 0x87:
            return store(node.tag87, e);
        case 0x88:
            return store(node.tag88, e);
        default:
            return true;
    }
}

// A node entry's value is itself a run of entries. The bytes F0 06 85 01 00 86 01 02 arrive here
// as the last six and give logic_id 0 and partition_id 2.
bool parse_node(complex_node &node, std::span<const uint8_t> value) {
    TlvWalk walk(value);
    while (const auto e = walk.next()) {
        if (!parse_node_field(node, *e)) {
            return false;
        }
    }
    // The walk returns nothing both at a proper end and at a cut-off entry; only broken() tells
    // them apart.
    return !walk.broken();
}

// Walks the descriptor. The node records are allocated once the node count
// is known; the descriptor must announce it before the first node entry,
// only once, and carry no more node entries than announced.
bool parse(std::span<const uint8_t> data, complex_descriptor &cd) {
    bool counted = false;
    int next_node = 0;
    TlvWalk walk(data);
    while (const auto e = walk.next()) {
        switch (e->type) {
            case kTag01:
                if (!store(cd.tag01_bytes, *e)) {
                    return false;
                }
                break;
            case kTag02:
                if (!store(cd.tag02_bytes, *e)) {
                    return false;
                }
                break;
            case kTagNodeCount: {
                uint8_t count = 0;
                // Refusing a second count also keeps the first array from being overwritten and
                // leaked.
                if (counted || !store(count, *e) || count == 0) {
                    return false;
                }
                // Zeroed records make dev_path an empty text and leave 0 in each field the
                // descriptor does not carry.
                cd.nodes = static_cast<complex_node *>(std::calloc(count, sizeof(complex_node)));
                if (cd.nodes == nullptr) {
                    return false;
                }
                cd.node_entries = count;
                counted = true;
                break;
            }
            case kTagNode:
                // The order matters: nodes may be indexed only after the count was seen and
                // next_node is below it.
                if (!counted || next_node >= cd.node_entries ||
                    !parse_node(cd.nodes[next_node], e->value)) {
                    return false;
                }
                ++next_node;
                break;
            default:
                break;
        }
    }
    // Fewer node entries than announced are accepted; the remaining records stay zeroed but still
    // count in node_entries.
    return !walk.broken();
}

}  // namespace

extern "C" int parse_complex_descriptor(const uint8_t *data, int len, complex_descriptor *cd) {
    // A negative len must be stopped here, since the cast to size_t below would turn it into a
    // huge span.
    if (cd == nullptr || len < 0 || (data == nullptr && len > 0)) {
        return -1;
    }
    std::memset(cd->tag01_bytes, 0, sizeof cd->tag01_bytes);
    complex_node *const before = cd->nodes;
    const uint8_t entries_before = cd->node_entries;
    if (parse(std::span<const uint8_t>(data, static_cast<size_t>(len)), *cd)) {
        return 0;
    }
    // Node records of a broken descriptor are released at once.
    if (cd->nodes != before) {
        std::free(cd->nodes);
        cd->nodes = before;
        cd->node_entries = entries_before;
    }
    return -1;
}

extern "C" void clean_parsed_complex(multinode_info *info) {
    if (info == nullptr) {
        return;
    }
    std::free(info->complex.nodes);
    // Clearing the pointer makes a second call harmless. node_entries keeps its value, so readers
    // must test nodes first, as num_nodes_in_partition does.
    info->complex.nodes = nullptr;
}

extern "C" int num_nodes_in_partition(const complex_descriptor *cd, int partition_id) {
    if (cd == nullptr || cd->nodes == nullptr) {
        return 0;
    }
    int count = 0;
    for (int i = 0; i < cd->node_entries; ++i) {
        // Records that no node entry filled hold partition 0 and are counted there.
        if (cd->nodes[i].partition_id == partition_id) {
            ++count;
        }
    }
    return count;
}
