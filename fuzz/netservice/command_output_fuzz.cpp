// Field picking over arbitrary lines of the hypervisor commands' output, and
// the shape checks that decide whether a field may go into a command.
//
// Input: byte 0 chooses the separator (blank or dot), byte 1 the field index,
// byte 2 the destination size; the rest is the line.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host_network.h"
#include "name_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const char sep = (data[0] & 1) != 0 ? '.' : ' ';
    const int index = data[1] % 8;
    const size_t dest_size = 1 + data[2] % 40;
    const std::string line(reinterpret_cast<const char *>(data + 3), size - 3);

    // Guard bytes behind the destination catch any write past its size.
    std::vector<char> dest(dest_size + 8, '\x5a');
    GetToken(dest.data(), dest_size, line.c_str(), sep, index);
    if (std::memchr(dest.data(), '\0', dest_size) == nullptr) {
        __builtin_trap();
    }
    for (size_t i = dest_size; i < dest.size(); ++i) {
        if (dest[i] != '\x5a') {
            __builtin_trap();
        }
    }

    const std::string_view field(dest.data());
    xcu::netservice::is_nic_name(field, 9);
    xcu::netservice::is_interface_name(field);
    xcu::netservice::is_port_group_name(field);
    xcu::netservice::is_dotted_quad(field);
    return 0;
}
