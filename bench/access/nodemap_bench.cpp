// The path every pass-through request takes: cfgnetwork(0) on a fresh map,
// then GetNetTable, for a map of four nodes; and GetNetTable alone. Run
// inside the simulated host.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <unistd.h>

#include "support/node_table_fixture.h"
#include "xcu/nodemap_format.h"
#include "xcu/paths.h"
#include "xcuaccess/nodemap.h"

namespace {

bool write_fresh_map() {
    std::string map = xcu::nodemap::stamp_line(static_cast<long>(time(nullptr)));
    map += xcu::nodemap::header_line();
    for (int i = 0; i < XCU_MAX_NODES; ++i) {
        const std::string dev = "/dev/ipmi" + std::to_string(i), nic = "vusb" + std::to_string(i);
        const std::string net = "169.254." + std::to_string(95 + i) + ".";
        map += xcu::nodemap::row_line({i, i, dev, nic, net + "120", net + "118"});
    }
    FILE *f = std::fopen(XCU_NODEMAP_PATH, "w");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(map.data(), 1, map.size(), f) == map.size();
    // fclose comes first so that the file is closed even after a short write; its result also
    // shows errors that appear only when the buffer is flushed.
    return std::fclose(f) == 0 && written;
}

// A four-node map, removed at the end.
class FreshMap {
   public:
    FreshMap() : ok_(write_fresh_map()) {}
    // Removes the file even if writing it failed, so no partial map stays behind.
    ~FreshMap() { unlink(XCU_NODEMAP_PATH); }
    FreshMap(const FreshMap &) = delete;
    FreshMap &operator=(const FreshMap &) = delete;

    bool ok() const { return ok_; }

   private:
    bool ok_;
};

// The map and the table are set up once, outside the timed loop. kCheckFirst is a template
// argument, so the variant without cfgnetwork carries no test for it at run time.
template <bool kCheckFirst>
void run_reads(benchmark::State &state) {
    const FreshMap map;
    xcu::test::OwnedTable owned;
    if (!map.ok() || !owned.ok()) {
        state.SkipWithError("can't set up the map (run inside the simulated host)");
        return;
    }
    node_table *table = owned.get();
    for (auto _ : state) {
        // Checks the count in every round, so that a failed or partial read ends the run instead
        // of being timed as a fast one.
        if ((kCheckFirst && cfgnetwork(0) != 0) || GetNetTable(table) != 0 ||
            table->count != XCU_MAX_NODES) {
            state.SkipWithError("the fresh map was not read");
            break;
        }
        // Uses the last node's entry, so the compiler can't drop the read as unused.
        benchmark::DoNotOptimize(table->entries[3].xcu_addr[0]);
    }
}

// The difference from BM_GetNetTable is roughly what cfgnetwork(0) costs when the map is fresh.
void BM_FreshMapRequestPath(benchmark::State &state) { run_reads<true>(state); }
BENCHMARK(BM_FreshMapRequestPath);

void BM_GetNetTable(benchmark::State &state) { run_reads<false>(state); }
BENCHMARK(BM_GetNetTable);

}  // namespace
