// XCUNTService: builds and removes the in-band network from the host to every
// node's XCU and writes the node mapping file. One job per run, chosen by the
// option; every message goes to standard output.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host_network.h"
#include "mapping.h"
#include "xcu/paths.h"
#include "xcu_lookup.h"

namespace {

// The device number goes into "/dev/ipmi" and a 20-byte path: at most 10 digits.
constexpr size_t kDeviceNumberMax = 10;

bool is_device_number(std::string_view n) {
    if (n.empty() || n.size() > kDeviceNumberMax) {
        return false;
    }
    for (char c : n) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void show_device(const char *number) {
    if (!is_device_number(number)) {
        std::fprintf(stderr,
                     "XCUNTService: -ipmi takes a device number of 1 to %zu decimal digits\n",
                     kDeviceNumberMax);
        return;
    }
    char path[XCUNT_ADDRESS_LEN];
    std::snprintf(path, sizeof path, XCU_DEV_DIR "/ipmi%s", number);
    char xcu_addr[XCUNT_ADDRESS_LEN] = {};
    char host_addr[XCUNT_ADDRESS_LEN] = {};
    GetXCUIPFromDevPath(path, xcu_addr, host_addr);
    std::printf("%s\n%s\n%s\n", path, xcu_addr, host_addr);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 3) {
        std::puts(
            "Usage: XCUNTService [Option] ...\n -f\n\t Ignore the timestamp and recreate the "
            "network every time.");
        return -1;
    }
    node_table *table = InitializeMappingTable();
    if (argc == 2 && std::strcmp(argv[1], "-dhcp") == 0) {
        cmd_output out{};
        ConfigNetwork(table, &out);
        std::puts("after configNetwork");
    } else if (argc == 2 && std::strcmp(argv[1], "-update") == 0) {
        GenerateMappingConfig(table);
        table = nullptr;  // released by GenerateMappingConfig
        std::puts("After generating mapping table");
    } else if (argc == 2 && std::strcmp(argv[1], "-remove") == 0) {
        RemoveExistingNetwork();
        std::puts("After remove mapping table");
    } else if (argc == 3 && std::strcmp(argv[1], "-ipmi") == 0) {
        show_device(argv[2]);
    }
    DestroyMappingTable(table);
    return 0;
}
