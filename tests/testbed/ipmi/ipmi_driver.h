// Small helpers that talk to a device the way a driver user does: one
// submission, one fetch, with the records of <linux/ipmi.h>.
#pragma once

#include <linux/ipmi.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace xcu::test {

// The request numbers the product uses (sized for 32-bit records).
constexpr unsigned long kSend = 0x8014690D;
constexpr unsigned long kFetchTrunc = 0xC018690B;

// Submits netfn/cmd with data on fd; returns 0 or the errno of the refusal.
inline int submit(int fd, uint8_t netfn, uint8_t cmd, std::vector<uint8_t> data = {},
                  long msgid = 22444, unsigned long request = kSend) {
    ipmi_system_interface_addr addr{};
    addr.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    addr.channel = IPMI_BMC_CHANNEL;
    addr.lun = 0;
    ipmi_req req{};
    req.addr = reinterpret_cast<unsigned char *>(&addr);
    req.addr_len = sizeof addr;
    req.msgid = msgid;
    req.msg.netfn = netfn;
    req.msg.cmd = cmd;
    req.msg.data = data.empty() ? nullptr : data.data();
    req.msg.data_len = static_cast<unsigned short>(data.size());
    return ioctl(fd, request, &req) == 0 ? 0 : errno;
}

struct Fetched {
    int rc = 0;  // 0 or the errno of the failed fetch
    ipmi_recv recv{};
    ipmi_addr addr{};
    std::vector<uint8_t> data;  // the bytes stored (recv.msg.data_len of them)
};

// Fetches one message into a data area of `capacity` bytes.
inline Fetched fetch(int fd, unsigned short capacity = IPMI_MAX_MSG_LENGTH,
                     unsigned long request = kFetchTrunc, unsigned addr_len = sizeof(ipmi_addr)) {
    Fetched f;
    std::vector<uint8_t> area(capacity);
    f.recv.addr = reinterpret_cast<unsigned char *>(&f.addr);
    f.recv.addr_len = addr_len;
    f.recv.msg.data = area.data();
    f.recv.msg.data_len = capacity;
    f.rc = ioctl(fd, request, &f.recv) == 0 ? 0 : errno;
    const size_t n = f.recv.msg.data_len < capacity ? f.recv.msg.data_len : capacity;
    f.data.assign(area.begin(), area.begin() + long(n));
    f.recv.msg.data = nullptr;
    f.recv.addr = nullptr;
    return f;
}

}  // namespace xcu::test
