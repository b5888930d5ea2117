// Many threads of one process connecting to four nodes at once, as the
// request threads of a host CIM server do: every call gets its own client and
// the shared cache stays consistent. Built into the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcu_cimom_connect/conn_cache.h"
#include "xcu_cimom_connect/connect_seam.h"
#include "xcuaccess/xcu_cimom_connect.h"

using namespace xcu::test;
using namespace xcu::access;

namespace {

std::atomic<long> ticks{0};
std::atomic<int> searches{0};

// The clock moves a second every 8 calls, so the entries age past 240 seconds
// and are searched again while other threads are reading them.
time_t moving_clock() { return 1900000000 + ticks.fetch_add(1) / 8; }

int only_http(const char *, const char *, const char *, const char *port, const char *) {
    return std::strcmp(port, "5988") == 0 ? 0 : 1;
}

int credential(char *u, char *w, const char *path) {
    searches.fetch_add(1);
    std::memcpy(u, "USERID0", 7);
    u[7] = path[std::strlen(path) - 1];
    std::memcpy(w, "Passw0rd", 8);
    return 0;
}

int no_slp(const char *, char *, int, char *, int, char *) { return -1; }
int no_stamp(int) { return 0; }

TEST(ConnectThreads, ManyThreadsShareTheCacheOfFourNodes) {
    ConnectSeam &s = connect_seam();
    s.check_server = only_http;
    s.fetch_credential = credential;
    s.slp_discovery = no_slp;
    s.update_stamp = no_stamp;
    s.now = moving_clock;
    cache_clear();
    remove_file(XCU_PORT_FILE_PATH);

    constexpr int kThreads = 16, kCalls = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kCalls; ++i) {
                const int n = (t + i) % 4;
                const std::string addr = "169.254." + std::to_string(95 + n) + ".118";
                const std::string dev = "/dev/ipmi" + std::to_string(n);
                CMPIStatus st{};
                CMCIClient *client =
                    util_cmciConnect(addr.c_str(), "169.254.95.120", dev.c_str(), &st);
                if (client == nullptr) {
                    failures.fetch_add(1);
                    continue;
                }
                client->ft->release(client);
                const xcu_conn_entry e = cache_read(n);
                if (e.connected != 1 || addr != e.address || std::strcmp(e.port, "5988") != 0 ||
                    e.userid[7] != char('0' + n)) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    reset_connect_seam();
    EXPECT_EQ(failures.load(), 0);
    // Every node was searched at least once, and the cache spared most calls a search.
    EXPECT_GE(searches.load(), 4);
    EXPECT_LT(searches.load(), kThreads * kCalls / 2);
}

}  // namespace
