// Enumerating 10,000 Test_Bulk instances (10 properties each) from the CIM
// server stand-in, in this process: as whole processes, our client
// (cimclient_enumerate on libcmpisfcc) against `wbemcli ei`, both printing
// every instance; our client in-process; and the answer decoder alone on the
// server's answer (SetBytesProcessed gives MB/s).
#include "answer.h"

#include "bench_server.h"

#include <CimClientLib/cmci.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using xcu::bench::bench_server;
using xcu::bench::BenchServer;
using xcu::bench::kPassword;
using xcu::bench::kUser;

// Runs argv with its output in a file; the file's size, or -1 on a failure.
long long run_process(const std::vector<std::string> &args, const std::string &out) {
    // Only the child sees 0 here, and it must not leave this branch: execvp replaces it, or _exit
    // ends it. The parent goes on to wait for it.
    pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC empties what the previous run left, so the size taken at the end is that of this
        // run's output alone.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Both streams share one open file and so one offset: error text lands behind normal
        // output instead of over it, and counts in the size.
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv;
        // The pointers lead into the strings of args, which stay alive in the child until execvp
        // has taken its copy; the array must end in a null pointer.
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. Unlike exit, _exit skips the destructors of static
        // objects, so the child does not run that of the bench server it inherited, which would
        // remove the parent's directory. The parent turns the 127 into -1.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code means something only after a normal exit, so a client killed by a signal is
    // sorted out first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<long long>(std::filesystem::file_size(out));
}

// Times the complete life of a client process: fork, exec, connecting, enumerating and writing the
// output. The output file lies in the server's directory and goes away with it.
void whole_process(benchmark::State &state, const std::vector<std::string> &args) {
    const std::string out = (bench_server().dir / "out").string();
    long long bytes = 0;
    for (auto _ : state) {
        const long long n = run_process(args, out);
        if (n < 0) {
            state.SkipWithError("the client failed");
            break;
        }
        // Overwritten rather than summed, so the counter shows the size of the last successful
        // run's output.
        bytes = n;
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_OurClientProcess(benchmark::State &state) {
    // Fetched before the timed loop, so that starting the server is not part of the first
    // iteration.
    const BenchServer &s = bench_server();
    whole_process(state, {XCU_ENUMERATE_TOOL, "127.0.0.1", std::to_string(s.port), kUser, kPassword,
                          "root/test", "Test_Bulk"});
}
// The work happens in a child process and in the server, so the benchmark thread's own CPU time
// would say little; wall time is used.
BENCHMARK(BM_OurClientProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_WbemcliProcess(benchmark::State &state) {
    const BenchServer &s = bench_server();
    whole_process(state, {"wbemcli", "ei",
                          std::string("http://") + kUser + ":" + kPassword +
                              "@127.0.0.1:" + std::to_string(s.port) + "/root/test:Test_Bulk"});
}
BENCHMARK(BM_WbemcliProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The client and the object path are made once and serve all iterations, so the loop times just
// the enumeration and the release of its result.
void BM_OurClientInProcess(benchmark::State &state) {
    const BenchServer &s = bench_server();
    CMPIStatus rc{};
    CMCIClient *cl =
        cmciConnect("127.0.0.1", "http", std::to_string(s.port).c_str(), kUser, kPassword, &rc);
    CMPIObjectPath *op = newCMPIObjectPath("root/test", "Test_Bulk", nullptr);
    for (auto _ : state) {
        CMPIEnumeration *en = cl->ft->enumInstances(cl, op, 0, nullptr, &rc);
        if (en == nullptr) {
            state.SkipWithError("enumInstances failed");
            break;
        }
        CMRelease(en);
    }
    CMRelease(op);
    CMRelease(cl);
}
BENCHMARK(BM_OurClientInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's answer to EnumerateInstances of Test_Bulk, fetched once.
const std::string &bulk_answer() {
    // The lambda runs on the first call alone. A failed request leaves an empty string that later
    // calls get as well, without another try.
    static const std::string body = [] {
        const BenchServer &s = bench_server();
        httplib::Client c("127.0.0.1", s.port);
        c.set_basic_auth(kUser, kPassword);
        c.set_read_timeout(60, 0);
        const httplib::Headers h{{"CIMOperation", "MethodCall"},
                                 {"CIMMethod", "EnumerateInstances"},
                                 {"CIMObject", "root/test"}};
        const char *req =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" "
            "DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
            "PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL "
            "NAME=\"EnumerateInstances\"><LOCALNAMESPACEPATH>"
            "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"test\"/></LOCALNAMESPACEPATH><IPARAMVALUE "
            "NAME=\"ClassName\">"
            "<CLASSNAME "
            "NAME=\"Test_Bulk\"/></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
        auto r = c.Post("/cimom", h, req, "application/xml; charset=\"utf-8\"");
        return r && r->status == 200 ? r->body : std::string();
    }();
    return body;
}

void BM_DecodeEnumeration(benchmark::State &state) {
    const std::string &body = bulk_answer();
    if (body.empty()) {
        state.SkipWithError("no answer to decode");
        return;
    }
    // The answer and the enumeration are made anew and destroyed in each round, so freeing them is
    // timed too; the enumeration, declared later, goes first.
    for (auto _ : state) {
        xcu::cimxml::Response r = xcu::cimclient::decode_answer(body, "root/test", true);
        xcu::cimclient::Owned<CMPIEnumeration> en =
            xcu::cimclient::instance_enumeration(r, "EnumerateInstances");
        benchmark::DoNotOptimize(en.get());
    }
    // Each round decodes the whole body, so 10 rounds over 8,000,000 bytes count as 80,000,000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(body.size()));
    state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_DecodeEnumeration)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shared CIM-XML module's part of the above, without the client's checks
// and enumeration.
void BM_DecodeSharedModuleOnly(benchmark::State &state) {
    const std::string &body = bulk_answer();
    xcu::cimxml::DecodeOptions opt;
    opt.default_namespace = "root/test";
    for (auto _ : state) {
        // A new Response per round keeps the timing comparable with BM_DecodeEnumeration, which
        // also pays for building and freeing one.
        xcu::cimxml::Response r;
        benchmark::DoNotOptimize(xcu::cimxml::decode_response(body, r, opt).rc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_DecodeSharedModuleOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
