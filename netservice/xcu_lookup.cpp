/*
 * Links XCU addresses, IPMI devices and logic IDs using two sources: the devices themselves, asked
 * over IPMI, and the multi-node record, discovered anew for each lookup that needs it. Address
 * lookups go through ask_link_addresses, which opens a device, sends one request and closes it
 * again. Lookups between device path and logic ID hold a Complex for the length of the call and
 * search its nodes. Results go into buffers of the caller, several of which stay unchanged on
 * failure, so callers should empty them beforehand.
 */
#include "xcu_lookup.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host_network.h"
#include "name_check.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/multinode.h"

namespace {

// Where the XCU of logic ID L answers on its link.
constexpr const char *kXcuAddresses[] = {"169.254.95.118", "169.254.96.118", "169.254.97.118",
                                         "169.254.98.118"};
// Each of the four addresses is exactly 14 characters long, so this length covers the whole
// address.
constexpr size_t kXcuAddressCompare = 14;
constexpr int kInterfaceDevices = 4;

// LAN-over-USB address request: read LAN configuration parameter 203 of channel 1.
constexpr uint8_t kNetfnTransport = 0x0C;
constexpr uint8_t kCmdGetLanConfig = 0x02;
constexpr uint8_t kLanOverUsbRequest[] = {0x01, 0xCB, 0x00, 0x00};
// Completion code, parameter revision, four octets of each address.
constexpr uint16_t kLanOverUsbAnswerLen = 10;

// The first two are kept apart because a search over devices stops at one that can't be opened but
// goes on past one that gives no usable answer.
enum class Answer { no_device, no_answer, answered };

struct LinkAddresses {
    char xcu[XCUNT_ADDRESS_LEN] = {};
    char host[XCUNT_ADDRESS_LEN] = {};
};

Answer ask_link_addresses(const char *dev_path, LinkAddresses &out) {
    int fd = connect_ipmi(dev_path);
    if (fd < 0) {
        return Answer::no_device;
    }
    uint8_t resp[XCUNT_ADDRESS_LEN] = {};
    // Passed in as the room in resp; afterwards it is checked as the length of the answer.
    uint16_t len = sizeof resp;
    int rc = send_kcs_IPMI_command(fd, kCmdGetLanConfig, kLanOverUsbRequest,
                                   sizeof kLanOverUsbRequest, resp, &len, kNetfnTransport);
    disconnect_ipmi(fd);
    // Ten bytes are needed because the octets are read from resp[2] to resp[9]: the first four are
    // the XCU's address, the next four the host's. A nonzero completion code also rejects the
    // answer.
    if (rc != 0 || len < kLanOverUsbAnswerLen || resp[0] != 0) {
        return Answer::no_answer;
    }
    std::snprintf(out.xcu, sizeof out.xcu, "%d.%d.%d.%d", resp[2], resp[3], resp[4], resp[5]);
    std::snprintf(out.host, sizeof out.host, "%d.%d.%d.%d", resp[6], resp[7], resp[8], resp[9]);
    return Answer::answered;
}

// The multi-node record of one discovery, released whatever happened.
// Every call runs the whole discovery anew; nothing is kept between calls.
struct Complex {
    Complex() { rc = setup_multinode(&info); }
    ~Complex() { clean_parsed_complex(&info); }
    Complex(const Complex &) = delete;
    Complex &operator=(const Complex &) = delete;

    bool usable() const { return rc == 0 && info.partition_nodes != 0; }
    int nodes() const {
        if (info.complex.nodes == nullptr) {
            return 0;
        }
        // The smaller of the two counts is the limit, so with 4 and 2 only indexes 0 and 1 are
        // read.
        return std::min(info.node_count, int(info.complex.node_entries));
    }
    const complex_node &node(int i) const {
        assert(i >= 0 && i < nodes());
        return info.complex.nodes[i];
    }

    multinode_info info{};
    int rc = -1;
};

}  // namespace

extern "C" {

int GetXCUIPFromDevPath(const char *dev_path, char *xcu_addr, char *host_addr) {
    if (dev_path == nullptr) {
        return -1;
    }
    LinkAddresses a;
    Answer r = ask_link_addresses(dev_path, a);
    if (r == Answer::no_device) {
        return -1;
    }
    // A device that opens but gives no usable answer still leads to 0, with both buffers
    // unchanged. Only the buffers' contents show the difference.
    if (r == Answer::answered) {
        if (xcu_addr != nullptr) {
            xcu_strcopy(xcu_addr, XCUNT_ADDRESS_LEN, a.xcu);
        }
        if (host_addr != nullptr) {
            xcu_strcopy(host_addr, XCUNT_ADDRESS_LEN, a.host);
        }
    }
    return 0;
}

int GetDevPathFromXCUIP(const char *xcu_addr, char *dev_path) {
    if (xcu_addr == nullptr || dev_path == nullptr) {
        return -1;
    }
    // The loop has no upper limit of its own: it ends at a match or at the first number that can't
    // be opened, so devices after a gap in the numbering are not tried.
    for (int k = 0;; ++k) {
        std::snprintf(dev_path, XCUNT_DEV_PATH_LEN, XCU_IPMI_DEV_FORMAT, k);
        LinkAddresses a;
        Answer r = ask_link_addresses(dev_path, a);
        if (r == Answer::no_device) {
            // No device reports the address: the path tried last is no answer.
            dev_path[0] = '\0';
            return -1;
        }
        if (r == Answer::answered && std::strncmp(a.xcu, xcu_addr, std::strlen(a.xcu)) == 0) {
            std::printf("GetDevPathFromXCUIP, the XCUIP is %s, the devPath is %s\n", xcu_addr,
                        dev_path);
            return 0;
        }
    }
}

int GetXCUIPFromInterface(const char *iface, char *xcu_addr) {
    if (iface == nullptr || xcu_addr == nullptr) {
        return 1;
    }
    char if_addr[XCUNT_ADDRESS_LEN] = {};
    GetESXiIPFromInterface(iface, if_addr);
    // An interface without an address shares no network with any XCU.
    if (if_addr[0] != '\0') {
        char last[XCUNT_ADDRESS_LEN];
        GetToken(last, sizeof last, if_addr, '.', 3);
        size_t network_len = std::strlen(if_addr) - std::strlen(last);
        for (int d = 0; d < kInterfaceDevices; ++d) {
            char path[XCUNT_DEV_PATH_LEN];
            std::snprintf(path, sizeof path, XCU_IPMI_DEV_FORMAT, d);
            char host_addr[XCUNT_ADDRESS_LEN] = {};
            GetXCUIPFromDevPath(path, xcu_addr, host_addr);
            if (xcu_addr[0] != '\0' && std::strncmp(xcu_addr, if_addr, network_len) == 0) {
                return 0;
            }
        }
    }
    int rc = GetESXiIPFromInterface(iface, xcu_addr);
    // This check guarantees that strrchr finds a dot, and that the text is at most 15 characters,
    // so 118 fits.
    if (xcu::netservice::is_dotted_quad(xcu_addr)) {
        char *last_dot = std::strrchr(xcu_addr, '.');
        xcu_strcopy(last_dot + 1, XCUNT_ADDRESS_LEN - size_t(last_dot + 1 - xcu_addr), "118");
    }
    return rc;
}

int GetLogicIDFromXCUIP(const char *xcu_addr) {
    if (xcu_addr == nullptr) {
        return -1;
    }
    for (int l = 0; l < 4; ++l) {
        if (std::strncmp(xcu_addr, kXcuAddresses[l], kXcuAddressCompare) == 0) {
            return l;
        }
    }
    return -1;
}

int GetDevPathFromLogicID(int logic_id, char *dev_path) {
    if (dev_path == nullptr) {
        return -1;
    }
    Complex cx;
    if (!cx.usable()) {
        xcu_strcopy(dev_path, XCUNT_DEV_PATH_LEN, XCU_IPMI_DEV0);
        return 1;
    }
    std::fputs("XCUNTService_multinode setup successful!", stdout);
    // Nodes of other partitions have no device on this host; passing over the
    // records without one finds the logic ID within the host's own partition.
    for (int i = 0; i < cx.nodes(); ++i) {
        const complex_node &n = cx.node(i);
        if (n.logic_id == logic_id && n.dev_path[0] != '\0') {
            // A path that does not fit is refused, never cut to another device's name.
            if (strnlen(n.dev_path, sizeof n.dev_path) >= XCUNT_DEV_PATH_LEN) {
                return -1;
            }
            xcu_strcopy(dev_path, XCUNT_DEV_PATH_LEN, n.dev_path);
            return 0;
        }
    }
    return -1;
}

int GetLogicIDFromDevPath(const char *dev_path, int *logic_id) {
    if (dev_path == nullptr || logic_id == nullptr) {
        return -1;
    }
    Complex cx;
    if (!cx.usable()) {
        *logic_id = 0;
        return 1;
    }
    size_t len = std::strlen(dev_path);
    // Comparing zero characters matches everything, so an empty path would return the first node's
    // logic ID. The test follows the one for a usable complex, so without a complex even an empty
    // path gets logic ID 0.
    if (len == 0) {
        return -1;
    }
    for (int i = 0; i < cx.nodes(); ++i) {
        const complex_node &n = cx.node(i);
        if (std::strncmp(n.dev_path, dev_path, len) == 0) {
            *logic_id = n.logic_id;
            return 0;
        }
    }
    return -1;
}

}  // extern "C"
