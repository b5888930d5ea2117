// The scalability query and the local node information.
#include <cstdio>

#include "multinode_ipmi.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/multinode.h"

using namespace xcu::access::multinode;

extern "C" int get_scalability(int fd) {
    Response resp = {};
    uint16_t len = sizeof resp;
    if (send_kcs_IPMI_command(fd, kCmdScalability, nullptr, 0, resp, &len, kNetfnOem) != 0 ||
        resp[0] != kCcOk) {
        return -1;
    }
    // A short answer leaves byte 1 at 0: not scalable.
    const int scalable = (resp[1] & 0x20) != 0 ? 1 : 0;
    std::printf("setup_multinode return %d\n", scalable);
    std::fflush(stdout);
    return scalable;
}

extern "C" int get_local_node_info(int fd, uint8_t *info, uint8_t *logic_id,
                                   uint8_t *partition_id) {
    if (info == nullptr || logic_id == nullptr || partition_id == nullptr) {
        return -1;
    }
    Response resp = {};
    uint16_t len = sizeof resp;
    if (send_kcs_IPMI_command(fd, kCmdLocalNodeInfo, nullptr, 0, resp, &len, kNetfnComplex) != 0) {
        return -1;
    }
    // An error code carries no node information.
    if (resp[0] != kCcOk || len <= 3) {
        return -1;
    }
    *info = resp[1];
    *logic_id = resp[2];
    *partition_id = resp[3];
    return 0;
}
