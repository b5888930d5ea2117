// The CIM server under the attacks the front end is built to withstand, each
// against a fresh in-process server with the test providers (8 workers):
//   SlowClients       a legitimate request while 16 clients trickle theirs
//   Clients64         64 clients for 3 s, kept alive or connecting per request:
//                     requests/s, p50, p99 and the requests that failed
//                     (connections refused or not made within 1 s, or lost)
//   LoginFlood        a legitimate request while 32 clients send wrong
//                     passwords of a user hashed with 100,000 rounds
//   RefusalLog        log bytes per refused request (malformed credentials)
// Times are per legitimate request; a request that gets no answer within 60 s
// counts as 60 s.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_server.h"

namespace {

using namespace xcu::bench;
using Clock = std::chrono::steady_clock;

// Built before main and only read afterwards, so the client threads can share it and the headers
// without a lock.
const std::string kNames = class_request("EnumerateClassNames", "Test_Base");
const httplib::Headers kHeaders{{"CIMOperation", "MethodCall"},
                                {"CIMMethod", "EnumerateClassNames"},
                                {"CIMObject", "root/test"}};

// A server with a temporary directory for its log, owned by one benchmark run, so the load of one
// case does not carry over to the next.
struct Attacked {
    std::filesystem::path dir;
    std::unique_ptr<xcu::cimom::Server> server;
    int port = 0;

    // The extra text is appended to the configuration, which ends in a newline, so it has to
    // consist of complete lines such as "user = ...\n".
    explicit Attacked(const std::string &extra = "") {
        char tmpl[] = "/tmp/cimom_attack_XXXXXX";
        // mkdtemp writes the final name into its argument, hence an array and not a string
        // literal.
        dir = mkdtemp(tmpl);
        std::string error;
        auto config = xcu::cimom::parse_config(bench_config(dir) + extra, error);
        server = std::make_unique<xcu::cimom::Server>(std::move(*config));
        if (!server->start(error))
            std::abort();
        // The configuration asks for port 0, so the real port is known only once the server has
        // started.
        port = server->listeners().at(0).port;
    }
    ~Attacked() {
        // The server goes first, as its log file lies in the directory removed next.
        server->stop();
        std::filesystem::remove_all(dir);
    }
};

// Returns a blocking socket that the caller must close, or -1 when the connection is not made.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The complete request as one string, so that a caller can send it whole or byte by byte. The auth
// text goes out as it is and must already be in its encoded form.
std::string raw_request(const std::string &auth) {
    return "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\nCIMOperation: MethodCall\r\n"
           "CIMMethod: EnumerateClassNames\r\nAuthorization: Basic " +
           auth + "\r\nContent-Length: " + std::to_string(kNames.size()) + "\r\n\r\n" + kNames;
}

// One legitimate request's time in milliseconds (60,000 when unanswered).
double legit_ms(int port) {
    // A new client for each call, so the time covers connecting and waiting for the server to take
    // the connection up.
    httplib::Client c("127.0.0.1", port);
    c.set_basic_auth(kUser, kPassword);
    c.set_connection_timeout(60, 0);
    c.set_read_timeout(60, 0);
    auto start = Clock::now();
    auto r = c.Post("/cimom", kHeaders, kNames, "application/xml");
    // Any other status counts as unanswered too: a quick refusal must not pass for a fast answer.
    if (!r || r->status != 200)
        return 60000;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts the caller's times in place; there must be at least one. The median is the element at size
// / 2: index 1 of 3 times, index 5 of 10.
void report_legit(benchmark::State &state, std::vector<double> &ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["legit_p50_ms"] = ms[ms.size() / 2];
    state.counters["legit_max_ms"] = ms.back();
}

void BM_SlowClients(benchmark::State &state) {
    Attacked s;
    legit_ms(s.port);  // the credentials are checked once beforehand
    std::atomic<bool> done{false};
    std::vector<std::thread> slow;
    // Twice as many slow connections as the server has workers, so they could occupy all of them
    // if each held one.
    for (int i = 0; i < 16; ++i) {
        slow.emplace_back([&] {
            while (!done) {
                int fd = connect_to(s.port);
                std::string request = raw_request("YmVuY2g6YmVuY2gtcHc=");
                // One byte every 100 ms makes a 500-byte request last 50 s. The flag is tested
                // before each byte, so a thread ends soon after it is set; with no connection the
                // loop is skipped and the thread tries again.
                for (size_t k = 0; fd >= 0 && k < request.size() && !done; ++k) {
                    // MSG_NOSIGNAL turns a connection closed by the server into an error return;
                    // SIGPIPE would end the whole benchmark. The thread then reconnects.
                    if (send(fd, request.data() + k, 1, MSG_NOSIGNAL) != 1)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                if (fd >= 0)
                    close(fd);
            }
        });
    }
    // Gives the slow clients time to connect and send their first bytes before timing begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> ms;
    for (auto _ : state) ms.push_back(legit_ms(s.port));
    // Must come before the joins, as the threads loop until they see it.
    done = true;
    for (auto &t : slow) t.join();
    report_legit(state, ms);
}
// Few rounds, as each can take up to a minute when the server is blocked.
BENCHMARK(BM_SlowClients)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 clients for 3 s, kept alive or with a new connection per request (that
// may wait 1 s to connect).
void BM_Clients64(benchmark::State &state) {
    Attacked s;
    bool keep_alive = state.range(0) != 0;
    for (auto _ : state) {
        std::atomic<int> failed{0};
        // Each thread appends to its own vector, and the outer one keeps its size, so no lock is
        // needed; the times are merged after the joins.
        std::vector<std::vector<double>> each(64);
        auto until = Clock::now() + std::chrono::seconds(3);
        std::vector<std::thread> clients;
        for (int i = 0; i < 64; ++i) {
            // The index is copied because the loop goes on changing it; the rest is captured by
            // reference and outlives the threads, which are joined in the same round.
            clients.emplace_back([&, i] {
                std::unique_ptr<httplib::Client> c;
                while (Clock::now() < until) {
                    // With keep_alive the client is made once per thread, otherwise before every
                    // request.
                    if (!c || !keep_alive) {
                        c = std::make_unique<httplib::Client>("127.0.0.1", s.port);
                        c->set_keep_alive(keep_alive);
                        c->set_basic_auth(kUser, kPassword);
                        c->set_connection_timeout(1, 0);
                        c->set_read_timeout(30, 0);
                    }
                    // The client connects only when it posts, so the time of a new connection is
                    // part of the sample.
                    auto start = Clock::now();
                    auto r = c->Post("/cimom", kHeaders, kNames, "application/xml");
                    // Failures are counted apart and add no time to the percentiles.
                    if (!r || r->status != 200) {
                        ++failed;
                        continue;
                    }
                    each[static_cast<size_t>(i)].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            });
        }
        for (auto &t : clients) t.join();
        std::vector<double> all;
        for (auto &v : each) all.insert(all.end(), v.begin(), v.end());
        std::sort(all.begin(), all.end());
        state.counters["requests/s"] = static_cast<double>(all.size()) / 3.0;
        state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
        // Multiplying first keeps the integer division exact enough: 1,000 times give index 990,
        // and the index stays below the size.
        state.counters["p99_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
        state.counters["failed"] = failed.load();
    }
}
// One iteration is already a full 3 s round, so the results are in the counters, not in the
// reported time.
BENCHMARK(BM_Clients64)
    ->ArgName("keep_alive")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Checking this user's password takes 100 times the hash rounds of the bench user, who has 1,000.
// The hash is computed here, before any timing.
void BM_LoginFlood(benchmark::State &state) {
    Attacked s("user = victim " + xcu::cimom::make_password_hash("secret", 100000) + "\n");
    legit_ms(s.port);
    std::atomic<bool> done{false};
    std::vector<std::thread> flood;
    for (int i = 0; i < 32; ++i) {
        flood.emplace_back([&] {
            std::string request = raw_request("dmljdGltOndyb25n");  // victim:wrong
            char buf[4096];
            while (!done) {
                int fd = connect_to(s.port);
                if (fd < 0)
                    continue;
                // 200,000 microseconds: a thread waits at most 0.2 s for data, then drops the
                // connection and opens the next, which also keeps the joins short.
                timeval tv{0, 200000};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                // What the server answers does not matter; the call just waits for the first
                // bytes, the close or the timeout.
                [[maybe_unused]] ssize_t n = recv(fd, buf, sizeof buf, 0);
                close(fd);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> ms;
    for (auto _ : state) ms.push_back(legit_ms(s.port));
    done = true;
    for (auto &t : flood) t.join();
    report_legit(state, ms);
}
BENCHMARK(BM_LoginFlood)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefusalLog(benchmark::State &state) {
    Attacked s;
    // Taken after the start, so that what the server logged until then is not charged to the
    // refusals.
    auto before = std::filesystem::file_size(s.dir / "log");
    int64_t n = 0;
    for (auto _ : state) {
        httplib::Client c("127.0.0.1", s.port);
        httplib::Headers h = kHeaders;
        h.emplace("Authorization", "Basic !!");
        c.Post("/cimom", h, kNames, "application/xml");
        ++n;
    }
    auto after = std::filesystem::file_size(s.dir / "log");
    // Growth of the log per request: 200,000 bytes over 2,000 requests give 100. The maximum
    // avoids a division by zero.
    state.counters["log_bytes_per_refusal"] =
        static_cast<double>(after - before) / static_cast<double>(std::max<int64_t>(1, n));
}
BENCHMARK(BM_RefusalLog)->Iterations(2000)->UseRealTime();

}  // namespace
