// Discoveries on several threads at once, one link each, as the pass-through
// library's request threads make them: every thread finds its own XCU.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "xcuaccess/xcu_discovery.h"

namespace {

// Starts one thread per link and lets each repeat the discovery on its own host address, so a
// mix-up of results between threads would show as a wrong address or port. Each thread owns its
// buffers and its counter; the results are compared after all have been joined.
struct Link {
    const char *host_addr;
    const char *xcu_addr;
    const char *http;
    const char *https;
};

TEST(SlpDiscoveryThreads, EachThreadFindsTheXcuOnItsLink) {
    const std::vector<Link> links = {
        {"169.254.95.120", "169.254.95.118", "5988", "5989"},
        {"169.254.96.120", "169.254.96.118", "5988", "5989"},
        {"169.254.97.120", "169.254.97.118", "5988", ""},
    };
    constexpr int kRounds = 2;
    // Each thread touches only its own int, so no lock is needed. A vector<bool> would not do,
    // since its elements may share a byte.
    std::vector<int> good(links.size(), 0);
    std::vector<std::thread> threads;
    // The capture covers the whole process, so it starts before the first thread and ends after
    // the last join.
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < links.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the references stay
        // valid as the threads are joined within this test.
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                char addr[XCU_TEXT_LEN] = {};
                char http[XCU_TEXT_LEN] = {};
                char https[XCU_TEXT_LEN] = {};
                int rc = util_init_slp_discovery(links[i].host_addr, addr, sizeof addr, http,
                                                 sizeof http, https);
                if (rc == 0 && std::string(addr) == links[i].xcu_addr &&
                    std::string(http) == links[i].http && std::string(https) == links[i].https) {
                    ++good[i];
                }
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(good[i], kRounds) << links[i].host_addr;
    }
}

}  // namespace
