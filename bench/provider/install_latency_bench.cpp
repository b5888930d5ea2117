// How long InstallFromURI keeps its caller through the host CIM server: from
// the request to the answer with the job reference (the request waits until
// the worker has cloned its context, not for the run). Each repetition is one
// call; the run it starts is followed to its end, untimed, before the next.
// The reference is ResetCimmon on the same connection: the round trip through
// the server and the provider without a job or a worker. Median, min and max
// over the repetitions. Run inside the simulated host, through
// install_latency.sh beside this file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "CimClientLib/cmci.h"
#include "CimClientLib/native.h"

namespace {

constexpr const char *kNamespace = "tova/cimv2";
constexpr const char *kService = "QELMA_VMpkgInstallationService";
constexpr CMPIUint32 kJobStarted = 4096;
constexpr CMPIUint16 kCompleted = 7;
constexpr CMPIUint16 kException = 10;

// One firmware package that host_up.sh copied: a run that ends quickly.
constexpr const char *kPackageList = "file:///var/tmp/pkgs/uefi.xml";

struct Connection {
    CMCIClient *client = nullptr;
    CMPIObjectPath *service = nullptr;

    Connection() {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        client = cmciConnect("127.0.0.1", "http", "5988", "root", "passthru", &rc);
        service = newCMPIObjectPath(kNamespace, kService, &rc);
    }
    ~Connection() {
        if (service != nullptr) {
            CMRelease(service);
        }
        if (client != nullptr) {
            CMRelease(client);
        }
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
};

// The client hands a failure's message over to the caller.
void drop_message(CMPIStatus &rc) {
    if (rc.msg != nullptr) {
        CMRelease(rc.msg);
        rc.msg = nullptr;
    }
}

CMPIUint16 job_state(CMCIClient *client, CMPIObjectPath *job) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIInstance *inst = client->ft->getInstance(client, job, 0, nullptr, &rc);
    drop_message(rc);
    if (inst == nullptr) {
        return 0;
    }
    const CMPIData state = CMGetProperty(inst, "JobState", &rc);
    drop_message(rc);
    const CMPIUint16 value = state.state == CMPI_goodValue ? state.value.uint16 : 0;
    CMRelease(inst);
    return value;
}

// Polls the job 10 simulated seconds apart until it has ended (a new job
// reads 2 until its first status).
bool wait_for_end(CMCIClient *client, CMPIObjectPath *job) {
    for (int i = 0; i < 3000; ++i) {
        const CMPIUint16 state = job_state(client, job);
        if (state >= kCompleted && state <= kException) {
            return true;
        }
        sleep(10);
    }
    return false;
}

void BM_InstallFromURI(benchmark::State &state) {
    const Connection c;
    for (auto _ : state) {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        CMPIArgs *in = newCMPIArgs(&rc);
        CMPIArgs *out = newCMPIArgs(&rc);
        CMAddArg(in, "URI", kPackageList, CMPI_chars);
        const CMPIData ret =
            c.client->ft->invokeMethod(c.client, c.service, "InstallFromURI", in, out, &rc);
        state.PauseTiming();
        const CMPIData job = CMGetArg(out, "Job", nullptr);
        drop_message(rc);
        const bool ended = rc.rc == CMPI_RC_OK && ret.value.uint32 == kJobStarted &&
                           job.type == CMPI_ref && wait_for_end(c.client, job.value.ref);
        CMRelease(in);
        CMRelease(out);
        if (!ended) {
            state.SkipWithError("InstallFromURI started no run that ended");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_ResetCimmonReference(benchmark::State &state) {
    const Connection c;
    for (auto _ : state) {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        CMPIArgs *in = newCMPIArgs(&rc);
        CMPIArgs *out = newCMPIArgs(&rc);
        const CMPIData ret =
            c.client->ft->invokeMethod(c.client, c.service, "ResetCimmon", in, out, &rc);
        drop_message(rc);
        if (rc.rc != CMPI_RC_OK || ret.value.uint32 != 0) {
            state.SkipWithError("ResetCimmon failed");
        }
        CMRelease(in);
        CMRelease(out);
    }
}

double min_of(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double max_of(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

int repetitions() {
    const char *n = std::getenv("TOVA_BENCH_RUNS");
    const int runs = n != nullptr ? std::atoi(n) : 0;
    return runs > 0 ? runs : 20;
}

void one_call_per_repetition(benchmark::internal::Benchmark *b) {
    b->Iterations(1)
        ->Repetitions(repetitions())
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", min_of)
        ->ComputeStatistics("max", max_of)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

BENCHMARK(BM_InstallFromURI)->Apply(one_call_per_repetition);
BENCHMARK(BM_ResetCimmonReference)->Apply(one_call_per_repetition);
