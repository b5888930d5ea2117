// The library's own cost: util_enum_instance_begin, the walk and util_enum_end
// of the 1,000 ZAV_SoftwareIdentity instances of node 1's XCU (bench_xcus.json),
// against the same enumeration by a bare client on a connection that is
// already open. Prints the ratio of the two mean times at the end. Run inside
// the simulated host:
//   <build>/bin/xcuhost --scenario bench/proxy/bench_xcus.json --
//   <build>/bin/proxy_enumeration_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "support/host_files.h"
#include "xcuaccess/xcu_cimom_connect.h"
#include "xcuproxy/sfcc_util.h"

using namespace xcu::test;

namespace {

constexpr int kInstances = 1000;

// Walks the enumeration as the pass-through provider does: every element read.
int walk(CMPIEnumeration *enm) {
    int n = 0;
    while (util_enum_has_next(enm)) {
        const CMPIData d = util_get_data_from_enum(enm);
        n += d.value.inst != nullptr;
    }
    return n;
}

CMPIObjectPath *request() {
    return newCMPIObjectPath("zav/xcu1/cimv2", "ZAV_SoftwareIdentity", nullptr);
}

void BM_Library(benchmark::State &state) {
    CMPIObjectPath *op = request();
    for (auto _ : state) {
        CMPIEnumeration *enm = nullptr;
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        CMCIClient *client = util_enum_instance_begin(op, 0, nullptr, &enm, &rc);
        if (walk(enm) != kInstances) {
            state.SkipWithError("not every instance came back");
        }
        util_enum_end(client, enm);
    }
    CMRelease(op);
}

void BM_BareClient(benchmark::State &state) {
    const Row node = node_row(1);
    CMCIClient *client =
        util_cmciConnect(node.xcu_ip.c_str(), node.esxi_ip.c_str(), node.dev_path.c_str(), nullptr);
    CMPIObjectPath *path = newCMPIObjectPath("root/cimv2", "ZAV_SoftwareIdentity", nullptr);
    for (auto _ : state) {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        CMPIEnumeration *enm =
            client != nullptr ? client->ft->enumInstances(client, path, 0, nullptr, &rc) : nullptr;
        if (walk(enm) != kInstances) {
            state.SkipWithError("not every instance came back");
        }
        if (enm != nullptr) {
            CMRelease(enm);
        }
    }
    CMRelease(path);
    util_release_client(client);
}

BENCHMARK(BM_Library)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareClient)->Unit(benchmark::kMillisecond)->MinTime(3);

// The console report, and the ratio of the two mean times after it.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double lib = times_["BM_Library/min_time:3.000"];
        const double bare = times_["BM_BareClient/min_time:3.000"];
        if (lib > 0 && bare > 0) {
            std::printf("library / bare client: %.3f\n", lib / bare);
        }
    }

   private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    write_map(std::time(nullptr), {node_row(0), node_row(1)});
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
