// Setting up the multi-node record: is this a complex, which nodes form the
// host's partition, and which host IPMI device reaches each node's XCU.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "xcu/ipmi_device.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuaccess/multinode.h"

using xcu::IpmiDevice;

namespace {

void print_result(const char *what, int rc) {
    std::printf("%s return %d\n", what, rc);
    std::fflush(stdout);
}

struct LocalInfo {
    uint8_t info = 0;
    uint8_t logic_id = 0;
    uint8_t partition_id = 0;
};

bool ask_local_info(const IpmiDevice &dev, LocalInfo &out) {
    return get_local_node_info(dev.fd(), &out.info, &out.logic_id, &out.partition_id) == 0;
}

// Reads and parses the descriptor into info->complex.
bool read_descriptor(const IpmiDevice &dev, multinode_info *info) {
    uint8_t *bytes = nullptr;
    int len = 0;
    const int read_rc = read_complex_descriptor(dev.fd(), &bytes, &len);
    print_result("read_complex_descriptor", read_rc);
    if (read_rc != 0) {
        return false;
    }
    const int parse_rc = parse_complex_descriptor(bytes, len, &info->complex);
    print_result("parse_complex_descriptor", parse_rc);
    // A successful read hands the buffer over to this function, so it is freed whether or not the
    // parse succeeded.
    std::free(bytes);
    return parse_rc == 0;
}

// Ties every node record to the device whose XCU answers with its logic and
// partition IDs; the last matching device wins.
int walk_devices(IpmiDevice &dev, multinode_info *info, std::string_view list) {
    complex_descriptor &cd = info->complex;
    while (!list.empty()) {
        const size_t end = list.find(';');
        char path[XCU_COMPLEX_DEV_PATH_LEN];
        xcu_strcopy(path, sizeof path, list.substr(0, end));
        // Without a final ';' end is npos: substr has taken the whole rest, and the list is
        // emptied here, which ends the loop. For "a;b;" the first pass takes "a" and leaves "b;".
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);

        // A device that can't be opened ends the walk with success and keeps the nodes tied so
        // far; one that opens but gives no node information fails the whole setup.
        if (!dev.reopen(path)) {
            break;
        }
        LocalInfo answer;
        if (!ask_local_info(dev, answer)) {
            info->is_multinode = 0;
            return -1;
        }
        for (int i = 0; i < cd.node_entries; ++i) {
            complex_node &node = cd.nodes[i];
            if (node.logic_id == answer.logic_id && node.partition_id == answer.partition_id) {
                xcu_strcopy(node.dev_path, sizeof node.dev_path, path);
                node.local_info_byte = answer.info;
                // Logic ID 0 marks the primary node; primary_index is its place in cd.nodes, which
                // need not equal the logic ID.
                if (answer.logic_id == 0) {
                    info->primary_index = i;
                }
            }
        }
    }
    return 0;
}

}  // namespace

// Uses one device handle from start to end: scalability, descriptor and local node information are
// asked of XCU_IPMI_DEV0, then walk_devices reopens the same handle on the listed devices in turn.
extern "C" int setup_multinode(multinode_info *info) {
    if (info == nullptr) {
        return -1;
    }
    IpmiDevice dev(XCU_IPMI_DEV0);
    if (!dev.is_open()) {
        return -1;
    }
    // Both 0 (not scalable) and -1 (the request failed) end here, before anything in info is
    // written.
    if (get_scalability(dev.fd()) != 1) {
        return -1;
    }
    if (!read_descriptor(dev, info)) {
        info->is_multinode = 0;
        return -1;
    }
    info->is_multinode = 1;
    info->node_count = info->complex.node_entries;

    LocalInfo local;
    // Must run while dev is still open on XCU_IPMI_DEV0: the partition counted below is the one
    // this device reports, and walk_devices moves dev elsewhere.
    const int local_rc = ask_local_info(dev, local) ? 0 : -1;
    print_result("get_local_node_info", local_rc);
    if (local_rc != 0) {
        info->is_multinode = 0;
        return -1;
    }
    const int in_partition = num_nodes_in_partition(&info->complex, local.partition_id);
    info->partition_nodes = in_partition > XCU_MAX_NODES ? XCU_MAX_NODES : in_partition;

    char list[XCU_DEVICE_LIST_LEN];
    int devices = 0;
    if (get_lan_over_usb_path(list, sizeof list, &devices) != 0) {
        return -1;
    }
    return walk_devices(dev, info, list);
}
