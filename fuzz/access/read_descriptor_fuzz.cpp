// read_complex_descriptor over arbitrary answer sequences of the XCU.
//
// The input is a sequence of answers, each one control byte and its bytes:
//   0xFF        the request is left unanswered (the transport times out);
//   0xFE        the request is answered with a foreign message;
//   n (< 0xFE)  the next n bytes (or what is left) are the answer.
// Requests beyond the script are left unanswered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ipmi_fake.h"
#include "time_fake.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/multinode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    xcu::testbed::ipmi_fake::reset();
    xcu::testbed::time_fake::reset();
    auto dev = xcu::testbed::ipmi_fake::add_device("/dev/ipmi0");
    size_t pos = 0;
    while (pos < size) {
        const uint8_t control = data[pos++];
        if (control == 0xFF) {
            dev->script(std::nullopt);
            continue;
        }
        xcu::testbed::ipmi_fake::Response r;
        if (control == 0xFE) {
            r.bytes = {0x00, 0x00, 0x00};
            r.cmd = 0x51;
        } else {
            const size_t n = control < size - pos ? control : size - pos;
            r.bytes.assign(data + pos, data + pos + n);
            pos += n;
        }
        dev->script(r);
    }

    const int fd = connect_ipmi("/dev/ipmi0");
    if (fd < 0) {
        std::abort();
    }
    uint8_t *buf = nullptr;
    int len = -1;
    const int rc = read_complex_descriptor(fd, &buf, &len);
    disconnect_ipmi(fd);
    if (rc == 0) {
        if (buf == nullptr || len < 0 || len > XCU_COMPLEX_DESCRIPTOR_MAX) {
            std::abort();
        }
        multinode_info info{};
        parse_complex_descriptor(buf, len, &info.complex);
        clean_parsed_complex(&info);
        std::free(buf);
    } else if (rc != -1 || buf != nullptr || len != 0) {
        std::abort();
    }
    return 0;
}
