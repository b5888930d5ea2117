// Resident memory of the server program around large answers: 16 clients at
// once, each enumerating 10,000 Test_Bulk instances three times on its own
// connection. Reports the program's RSS before, its peak (VmHWM) and its RSS
// a moment after the last answer, in MiB.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench_server.h"

namespace {

using namespace xcu::bench;

// The same number is written to the program's configuration as its threads value, so a change here
// alters both sides of the load together.
constexpr int kClients = 16;
constexpr int kRounds = 3;

// A port free for the program to take.
int free_port() {
    // The port in the zeroed address is 0, which tells the kernel to pick an unused one;
    // getsockname then reads back which it chose. The socket is closed so that the program can
    // bind that port itself.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A field of /proc/<pid>/status in MiB.
double status_mib(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The name must start the line and be followed by the colon, so a longer field name with
        // the same beginning does not match. "VmRSS:   2048 kB" leaves "   2048 kB"; the
        // extraction skips the blanks, stops before the unit, and 2048 / 1024 gives 2.
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream fields(line.substr(field.size() + 1));
            double kib = 0;
            fields >> kib;
            return kib / 1024;
        }
    }
    // Zero stands for no reading: the status file could not be opened or has no such field.
    return 0;
}

// Runs on a thread of its own with its own client, one round after another, and gives up at the
// first transport failure or status other than 200.
bool enumerate(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_basic_auth(kUser, kPassword);
    c.set_read_timeout(120, 0);
    const httplib::Headers h{{"CIMOperation", "MethodCall"},
                             {"CIMMethod", "EnumerateInstances"},
                             {"CIMObject", "root/test"}};
    const std::string request = class_request("EnumerateInstances", "Test_Bulk");
    for (int i = 0; i < kRounds; ++i) {
        auto r = c.Post("/cimom", h, request, "application/xml; charset=\"utf-8\"");
        if (!r || r->status != 200)
            return false;
    }
    return true;
}

void BM_ResidentMemoryAroundLargeAnswers(benchmark::State &state) {
    char tmpl[] = "/tmp/cimom_memory_XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const int port = free_port();
    std::ofstream(dir / "cimom.conf") << bench_config(dir, "127.0.0.1:" + std::to_string(port))
                                      << "threads = " << kClients << "\n";
    // Set before fork, since the program receives its environment through the child.
    setenv("XCU_TEST_BULK_COUNT", "10000", 1);
    pid_t pid = fork();
    if (pid == 0) {
        execl(XCU_CIMOM_PROGRAM, XCU_CIMOM_PROGRAM, "--config", (dir / "cimom.conf").c_str(),
              static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers or
        // flushing the stdio buffers it inherited from the benchmark.
        _exit(127);
    }
    // Up once it answers; a small request loads the provider.
    httplib::Client probe("127.0.0.1", port);
    probe.set_basic_auth(kUser, kPassword);
    const httplib::Headers h{
        {"CIMOperation", "MethodCall"}, {"CIMMethod", "GetClass"}, {"CIMObject", "root/test"}};
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        auto r = probe.Post("/cimom", h, class_request("GetClass", "Test_Bulk"),
                            "application/xml; charset=\"utf-8\"");
        up = r && r->status == 200;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double before = status_mib(pid, "VmRSS");
    bool ok = up;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        // One char per thread, not vector<bool>: packed bits would make neighbouring threads write
        // to the same byte. The results are read only after every join.
        std::vector<char> done(kClients, 0);
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] { done[static_cast<size_t>(i)] = enumerate(port); });
        for (auto &t : clients) t.join();
        for (char d : done) ok = ok && d;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["rss_before_MiB"] = before;
    // The kernel keeps this high-water mark from the program's start, so no sampling is needed
    // during the load. Both readings must come before the kill, while the process still has its
    // status.
    state.counters["rss_peak_MiB"] = status_mib(pid, "VmHWM");
    state.counters["rss_after_MiB"] = status_mib(pid, "VmRSS");
    kill(pid, SIGTERM);
    // Waits until the program has ended before its folder is deleted.
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    if (!ok)
        state.SkipWithError("a request failed");
}
BENCHMARK(BM_ResidentMemoryAroundLargeAnswers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
