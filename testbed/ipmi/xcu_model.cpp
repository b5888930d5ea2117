#include "xcu_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace xcu::testbed::ipmi_fake {
namespace {

using xcu::testbed::ipmi_kind;
using Bytes = std::vector<uint8_t>;

Response code_only(uint8_t cc) { return Response{{cc}}; }

Response credential(const xcu::testbed::Node &n) {
    Bytes b{kCcOk};
    b.insert(b.end(), n.user_id.begin(), n.user_id.end());
    return Response{b};
}

Response scalability(const xcu::testbed::Complex &c) {
    return Response{{kCcOk, uint8_t(c.scalable ? 0x20 : 0x00)}};
}

// One piece of the complex descriptor. Request: offset high, offset low,
// count. Answer: code, next offset low, next offset high, the data.
Response descriptor_piece(const xcu::testbed::Complex &c, const Bytes &req) {
    if (req.size() < 3) {
        return code_only(kCcInvalidData);
    }
    const size_t offset = size_t(req[0]) << 8 | req[1];
    const size_t count = req[2];
    const size_t max_piece = size_t(std::max(1, c.max_piece));
    if (count > max_piece) {
        return code_only(kCcOutOfRange);
    }
    if (count == 0) {
        return code_only(kCcInvalidData);
    }
    const size_t size = c.descriptor.size();
    if (offset > size || (offset == size && size != 0)) {
        return code_only(kCcOutOfRange);
    }
    const size_t n = std::min(count, size - offset);
    const size_t next = offset + n;
    const bool more = next < size;
    // After the last piece there is no next offset.
    const size_t shown = more ? next : 0;
    Bytes b{more ? kCcMoreData : kCcOk, uint8_t(shown & 0xFF), uint8_t(shown >> 8)};
    b.insert(b.end(), c.descriptor.begin() + long(offset), c.descriptor.begin() + long(next));
    return Response{b};
}

Response local_info(const xcu::testbed::Node &n) {
    return Response{{kCcOk, n.local_info, uint8_t(n.logic_id), uint8_t(n.partition_id)}};
}

// Get LAN Configuration Parameters: only parameter 0xCB of channel 1, the
// addresses of the LAN-over-USB link.
Response lan_parameter(const xcu::testbed::Node &n, const Bytes &req) {
    if (req.size() < 4) {
        return code_only(kCcInvalidData);
    }
    if (req[0] != 0x01 || req[1] != 0xCB || req[2] != 0x00 || req[3] != 0x00) {
        return code_only(kCcParamNotSupported);
    }
    Bytes b{kCcOk, 0x11};
    for (const std::string *addr : {&n.reported_xcu_addr, &n.reported_host_addr}) {
        const auto octets = xcu::testbed::parse_ipv4(*addr);
        b.insert(b.end(), octets.begin(), octets.end());
    }
    return Response{b};
}

// The node's firmware build: the scenario's, or the one a scenario step
// installed since (an update of the XCU's firmware between two runs), the
// first line of $XCU_SIM_DIR/firmware/<ipmi_device>.
std::string firmware_build_of(const xcu::testbed::Node &n) {
    const char *dir = std::getenv("XCU_SIM_DIR");
    if (dir != nullptr && !n.ipmi_device.empty()) {
        std::ifstream in(std::string(dir) + "/firmware/" + n.ipmi_device);
        std::string line;
        if (in && std::getline(in, line)) {
            return line;
        }
    }
    return n.firmware_build;
}

// Read a configuration value by key. Request: 0x00, total length (big-endian,
// key length + 4), 0x80 | key length, the key. Answer: code, status, payload
// size (big-endian), value header (0x80 | length: a text), the value.
Response config_value(const xcu::testbed::Node &n, const Bytes &req) {
    if (req.size() < 4 || req[0] != 0x00 || (req[3] & 0x80) == 0) {
        return code_only(kCcInvalidData);
    }
    const size_t key_len = req[3] & 0x7F;
    const size_t total = size_t(req[1]) << 8 | req[2];
    if (key_len + 4 != req.size() || total != req.size()) {
        return code_only(kCcInvalidData);
    }
    const std::string_view key(reinterpret_cast<const char *>(req.data() + 4), key_len);
    if (key != kBuildIdKey) {
        return Response{{kCcOk, 0x01, 0x00, 0x00}};  // status 1: no such key
    }
    const std::string build = firmware_build_of(n);
    const size_t len = std::min<size_t>(build.size(), 0x7F);
    const size_t payload = len + 1;
    Bytes b{kCcOk, 0x00, uint8_t(payload >> 8), uint8_t(payload & 0xFF), uint8_t(0x80 | len)};
    b.insert(b.end(), build.begin(), build.begin() + long(len));
    return Response{b};
}

}  // namespace

std::optional<Response> xcu_answer(const xcu::testbed::Complex &c, const xcu::testbed::Node &n,
                                   const Request &req) {
    const xcu::testbed::IpmiKind kind = ipmi_kind(req.netfn, req.cmd);
    if (n.ipmi.silent || n.ipmi.no_answer.count(kind) != 0) {
        return std::nullopt;
    }
    if (auto it = n.ipmi.completion_code.find(kind); it != n.ipmi.completion_code.end()) {
        return code_only(it->second);
    }
    switch (kind) {
        case ipmi_kind(0x3A, 0x64):
            return credential(n);
        case ipmi_kind(0x3A, 0xC1):
            return scalability(c);
        case ipmi_kind(0x30, 0x50):
            return descriptor_piece(c, req.data);
        case ipmi_kind(0x30, 0x72):
            return local_info(n);
        case ipmi_kind(0x0C, 0x02):
            return lan_parameter(n, req.data);
        case ipmi_kind(0x3A, 0xC4):
            return config_value(n, req.data);
        default:
            return code_only(kCcInvalidCommand);
    }
}

Responder make_xcu_responder(const xcu::testbed::Scenario &s, const xcu::testbed::Node &node) {
    return
        [complex = s.complex, node](const Request &req) { return xcu_answer(complex, node, req); };
}

}  // namespace xcu::testbed::ipmi_fake
