// EnumerateInstances of 10,000 Test_Bulk instances (10 properties each),
// answered by an in-process server with the test providers: to a raw
// CIM-XML POST, and to `wbemcli ei` (a whole process per request, its output
// thrown away). Reports requests per second and the server's response bytes
// per second (bytes_per_second).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <filesystem>

#include "bench_server.h"

namespace {

using namespace xcu::bench;

// Shared by both benchmarks, so the raw POST and the probe for wbemcli get the same answer.
const std::string kRequest = class_request("EnumerateInstances", "Test_Bulk");

void BM_RawPostEnumerateInstances(benchmark::State &state) {
    BenchServer &s = bench_server();
    httplib::Client c("127.0.0.1", s.port);
    c.set_basic_auth(kUser, kPassword);
    c.set_read_timeout(60, 0);
    httplib::Headers h{{"CIMOperation", "MethodCall"},
                       {"CIMMethod", "EnumerateInstances"},
                       {"CIMObject", "root/test"}};
    int64_t bytes = 0;
    for (auto _ : state) {
        auto r = c.Post("/cimom", h, kRequest, "application/xml; charset=\"utf-8\"");
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        // Counts the body alone, without the HTTP headers.
        bytes += static_cast<int64_t>(r->body.size());
    }
    state.SetBytesProcessed(bytes);
    // kIsRate makes the library divide the count by the elapsed time, which is wall time here
    // because of UseRealTime.
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The mean body size; the maximum guards against dividing by zero iterations.
    state.counters["response_bytes"] =
        static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_RawPostEnumerateInstances)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each round starts a new wbemcli process. Two sizes are kept apart: the server's answer, which
// gives the byte rate, and the text wbemcli prints, which becomes a counter.
void BM_WbemcliEnumerateInstances(benchmark::State &state) {
    BenchServer &s = bench_server();
    std::string url = std::string("http://") + kUser + ":" + kPassword +
                      "@127.0.0.1:" + std::to_string(s.port) + "/root/test:Test_Bulk";
    std::string out = (s.dir / "wbemcli.out").string();
    // The server's answer is the same for every run: measured once with a raw POST.
    httplib::Client c("127.0.0.1", s.port);
    c.set_basic_auth(kUser, kPassword);
    c.set_read_timeout(60, 0);
    httplib::Headers h{{"CIMOperation", "MethodCall"},
                       {"CIMMethod", "EnumerateInstances"},
                       {"CIMObject", "root/test"}};
    // Sent before the timed loop, so it adds nothing to the measured time. Without an answer the
    // size is taken as 0.
    auto probe = c.Post("/cimom", h, kRequest, "application/xml; charset=\"utf-8\"");
    int64_t response_bytes = probe ? static_cast<int64_t>(probe->body.size()) : 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execlp("wbemcli", "wbemcli", "ei", url.c_str(), static_cast<char *>(nullptr));
            // Ends the child at once if wbemcli cannot be started, without running the destructors
            // of the server object inherited from the parent; the 127 makes the parent report a
            // failure.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("wbemcli failed");
            break;
        }
        // The file is truncated at each start, so this adds the output of one run; the sum is
        // averaged below.
        bytes += static_cast<int64_t>(std::filesystem::file_size(out));
    }
    // Uses the probed answer size and not wbemcli's output, so the rate can be compared with that
    // of the raw POST.
    state.SetBytesProcessed(response_bytes * static_cast<int64_t>(state.iterations()));
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["output_bytes"] =
        static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
// A fixed, small number of rounds, each a whole process; wall time, since the work is done outside
// the benchmark's own thread.
BENCHMARK(BM_WbemcliEnumerateInstances)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
