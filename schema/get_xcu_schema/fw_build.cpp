// The firmware build identifier of node 0's XCU and the node count, over IPMI.
#include <cstdint>
#include <cstring>

#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/multinode.h"
#include "xcuschema/get_xcu_schema.h"

namespace {

constexpr uint8_t kNetFn = 0x3A;
constexpr uint8_t kCommand = 0xC4;
constexpr char kBuildIdKey[] = "/v2/zavc/build_id";
constexpr size_t kKeyLen = sizeof kBuildIdKey - 1;
constexpr int kMaxNodes = 4;

struct Target {
    char dev_path[XCU_COMPLEX_DEV_PATH_LEN];
    int node_count;
};

// Falls back to the default device and one node when the multi-node setup fails or reports no
// nodes. Otherwise the count is cut to kMaxNodes, so 6 becomes 4, and the device is that of the
// entry with logic_id 0, if it names one.
Target find_target() {
    Target t{XCU_IPMI_DEV0, 1};
    multinode_info info{};
    if (setup_multinode(&info) == 0 && info.node_count > 0) {
        t.node_count = info.node_count < kMaxNodes ? info.node_count : kMaxNodes;
        for (int i = 0; i < info.complex.node_entries && info.complex.nodes != nullptr; ++i) {
            const complex_node &n = info.complex.nodes[i];
            if (n.logic_id == 0 && n.dev_path[0] != '\0') {
                xcu_strcopy(t.dev_path, sizeof t.dev_path, n.dev_path);
                break;
            }
        }
    }
    // Reached after a failed setup too; info starts zeroed, so its fields are defined even then.
    clean_parsed_complex(&info);
    return t;
}

// A value the state file can hold as text.
bool printable(const uint8_t *value, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (value[i] < 0x20 || value[i] > 0x7E || value[i] == '"') {
            return false;
        }
    }
    return true;
}

int query(int fd, char *build_id) {
    // A four-byte head, then the key without its terminator. The 17-character key gives the length
    // 21, which is the size of the whole request, high byte first; the head is thus 00 00 15 91 in
    // hex.
    uint8_t request[4 + kKeyLen];
    request[0] = 0x00;
    request[1] = static_cast<uint8_t>((kKeyLen + 4) >> 8);
    request[2] = static_cast<uint8_t>((kKeyLen + 4) & 0xFF);
    request[3] = static_cast<uint8_t>(0x80 | kKeyLen);
    std::memcpy(request + 4, kBuildIdKey, kKeyLen);
    uint8_t resp[XCU_BUILD_ID_RESP_LEN] = {};
    uint16_t resp_len = sizeof resp;
    if (send_kcs_IPMI_command(fd, kCommand, request, sizeof request, resp, &resp_len, kNetFn) !=
            0 ||
        resp_len < 2 || resp[0] != 0x00 || resp[1] != 0x00) {
        xcu_log("get_xcu_schema : getXCUfromIPMI fail out");
        return -1;
    }
    // Bytes 2 and 3 are read before the length is known to reach them, which the zeroed buffer
    // allows.
    const int pay_size = (resp[2] << 8) | resp[3];
    if (resp_len < 5 || (resp[4] & 0x80) == 0) {
        xcu_log("get_xcu_schema : response_data is not string");
        return -1;
    }
    // The top bit marks a string and the low seven bits are its length. A value of 7 characters
    // needs a pay_size of at least 8 and a resp_len of at least 12.
    const int value_len = resp[4] & 0x7F;
    // The value must lie in what the XCU sent, not only in what it announced.
    if (value_len + 1 > pay_size || 5 + value_len > resp_len) {
        xcu_log("get_xcu_schema : getXCUfromIPMI (paysize<TLVlength+5)  %d  , %d", pay_size,
                value_len);
        return -1;
    }
    // A quote would end the value early when the state file is read back, and the identifier is
    // stored there under kFwVersion.
    if (!printable(resp + 5, static_cast<size_t>(value_len))) {
        xcu_log("get_xcu_schema : response_data is not string");
        return -1;
    }
    xcu_strncopy(build_id, XCU_BUILD_ID_LEN, reinterpret_cast<const char *>(resp + 5),
                 static_cast<size_t>(value_len));
    xcu_log("get_xcu_schema : getXCUfromIPMI it is %s", build_id);
    return 0;
}

}  // namespace

extern "C" int getXCUfromIPMI(char *build_id, int *node_count) {
    if (build_id == nullptr || node_count == nullptr) {
        return -1;
    }
    const Target t = find_target();
    xcu_log("get_xcu_schema : getXCUfromIPMI node %d, path %s", t.node_count, t.dev_path);
    const int fd = connect_ipmi(t.dev_path);
    if (fd < 0) {
        xcu_log("get_xcu_schema : connect_ipmi  %s ", t.dev_path);
        return -1;
    }
    // The device is closed whether or not the query succeeds, and node_count is set only on
    // success.
    const int rc = query(fd, build_id);
    disconnect_ipmi(fd);
    if (rc == 0) {
        *node_count = t.node_count;
    }
    return rc;
}
