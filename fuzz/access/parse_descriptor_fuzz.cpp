// parse_complex_descriptor over arbitrary descriptor bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "xcuaccess/multinode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    multinode_info info{};
    // The length is passed as an int, so larger inputs are cut to 65536 bytes.
    const int len = size > 65536 ? 65536 : static_cast<int>(size);
    const int rc = parse_complex_descriptor(data, len, &info.complex);
    if (rc != 0 && rc != -1) {
        std::abort();
    }
    if (rc == 0 && info.complex.node_entries > 0 && info.complex.nodes == nullptr) {
        std::abort();
    }
    // A failed parse must leave no node array behind; node_entries must then not be above 0, or
    // the loop below would read through null.
    if (rc == -1 && info.complex.nodes != nullptr) {
        std::abort();
    }
    // Every record the parse announced can be read.
    int seen = 0;
    for (int i = 0; i < info.complex.node_entries; ++i) {
        seen += info.complex.nodes[i].logic_id + info.complex.nodes[i].partition_id;
    }
    (void)seen;
    // A partition can't hold more nodes than were parsed in all.
    if (num_nodes_in_partition(&info.complex, 0) > info.complex.node_entries) {
        std::abort();
    }
    clean_parsed_complex(&info);
    return 0;
}
