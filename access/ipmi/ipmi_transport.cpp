// One request through the host's IPMI driver and the wait for its response.
#include "xcuaccess/ipmi.h"

#include <cerrno>
#include <cstring>

#include <linux/ipmi.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "xcu/ipmi_device.h"
#include "xcuaccess/limits.h"

namespace {

// Every request carries this message ID; responses are matched by network
// function and command, never by it.
constexpr long kMessageId = 22444;

// The request numbers carry the size of the records passed with them, so they
// come from the driver's header of the machine the code is built for:
// 0x8014690D and 0xC018690B with 32-bit records, 0x8028690D and 0xC030690B
// with 64-bit ones. A number that does not match the records is refused.
constexpr unsigned long kSendCommand = IPMICTL_SEND_COMMAND;
constexpr unsigned long kReceiveMsgTrunc = IPMICTL_RECEIVE_MSG_TRUNC;

static_assert(XCU_IPMI_RESP_MAX == IPMI_MAX_MSG_LENGTH);

bool submit(int fd, uint8_t netfn, uint8_t cmd, const uint8_t *data, uint16_t data_len) {
    ipmi_system_interface_addr target{};
    target.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    target.channel = IPMI_BMC_CHANNEL;
    target.lun = 0;

    ipmi_req req{};
    req.addr = reinterpret_cast<unsigned char *>(&target);
    req.addr_len = sizeof target;
    req.msgid = kMessageId;
    req.msg.netfn = netfn;
    req.msg.cmd = cmd;
    req.msg.data_len = data_len;
    req.msg.data = const_cast<uint8_t *>(data);
    return ioctl(fd, kSendCommand, &req) >= 0;
}

bool response_ready(int fd) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    return poll(&p, 1, XCU_IPMI_TIMEOUT_MS) > 0;
}

// Fetches the waiting message. A refused fetch is issued again at once, up
// to XCU_IPMI_FETCH_REISSUE_MAX times.
bool fetch(int fd, ipmi_recv &recv) {
    for (int reissue = 0; reissue <= XCU_IPMI_FETCH_REISSUE_MAX; ++reissue) {
        if (ioctl(fd, kReceiveMsgTrunc, &recv) >= 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int connect_ipmi(const char *dev_path) { return xcu::open_ipmi_device(dev_path); }

extern "C" void disconnect_ipmi(int fd) { xcu::close_ipmi_device(fd); }

extern "C" int send_kcs_IPMI_command(int fd, uint8_t cmd, const uint8_t *data, uint16_t data_len,
                                     uint8_t *resp, uint16_t *resp_len, uint8_t netfn) {
    uint8_t area[XCU_IPMI_RESP_MAX] = {};
    if (fd < 0 || resp == nullptr || resp_len == nullptr || (data == nullptr && data_len != 0)) {
        return -1;
    }
    if (!submit(fd, netfn, cmd, data, data_len) || !response_ready(fd)) {
        return -1;
    }

    ipmi_addr from{};
    ipmi_recv recv{};
    recv.addr = reinterpret_cast<unsigned char *>(&from);
    recv.addr_len = sizeof from;
    recv.msg.data = area;
    recv.msg.data_len = sizeof area;
    if (!fetch(fd, recv)) {
        return -1;
    }

    // A fetched message that is not the answer is consumed all the same.
    if (recv.recv_type != IPMI_RESPONSE_RECV_TYPE || recv.msg.netfn != (netfn | 1) ||
        recv.msg.cmd != cmd) {
        return -1;
    }
    // An answer longer than the caller's buffer fails the request rather than
    // lose its end: callers that ask for much (the first descriptor piece)
    // then ask again for less.
    const uint16_t len = recv.msg.data_len;
    if (len > sizeof area || len > *resp_len) {
        return -1;
    }
    std::memcpy(resp, area, len);
    *resp_len = len;
    return 0;
}
