// The path every pass-through request takes: cfgnetwork(0) on a fresh map,
// then GetNetTable, for a map of four nodes. Run inside the simulated host.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

#include "xcu/paths.h"
#include "xcuaccess/nodemap.h"

namespace {

bool write_fresh_map() {
    FILE *f = std::fopen(XCU_NODEMAP_PATH, "w");
    if (f == nullptr) {
        return false;
    }
    std::fprintf(f, "XCU IN-Band Network Mappings: %ld\n", static_cast<long>(time(nullptr)));
    std::fprintf(f, "%-20s%-20s%-20s%-20s%-20s%-20s\n", "Node", "LogicID", "DevPath", "NIC",
                 "ESXiIP", "XCUIP");
    for (int i = 0; i < XCU_MAX_NODES; ++i) {
        const std::string dev = "/dev/ipmi" + std::to_string(i), nic = "vusb" + std::to_string(i);
        const std::string net = "169.254." + std::to_string(95 + i) + ".";
        std::fprintf(f, "%-20d%-20d%-20s%-20s%-20s%-20s\n", i, i, dev.c_str(), nic.c_str(),
                     (net + "120").c_str(), (net + "118").c_str());
    }
    return std::fclose(f) == 0;
}

void BM_FreshMapRequestPath(benchmark::State &state) {
    node_table table{};
    if (!write_fresh_map() || InitializeTable(&table) != 0) {
        state.SkipWithError("can't set up the map (run inside the simulated host)");
        return;
    }
    for (auto _ : state) {
        if (cfgnetwork(0) != 0 || GetNetTable(&table) != 0 || table.count != XCU_MAX_NODES) {
            state.SkipWithError("the fresh map was not read");
            break;
        }
        benchmark::DoNotOptimize(table.entries[3].xcu_addr[0]);
    }
    for (node_entry &e : table.entries) {
        std::free(e.ipmi_path);
        std::free(e.nic);
        std::free(e.host_addr);
        std::free(e.xcu_addr);
    }
    unlink(XCU_NODEMAP_PATH);
}
BENCHMARK(BM_FreshMapRequestPath);

}  // namespace
