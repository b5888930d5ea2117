// 64 request threads over the four nodes of proxy_xcus.json at once, as the
// host CIM server's request threads call the library: every thread must get
// its own node's parameters and its own node's XCU, never another's
// half-written table entry. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcuproxy/sfcc_util.h"

using namespace xcu::test;

namespace {

constexpr int kThreads = 64;
constexpr int kRoutes = 40;
constexpr int kRequests = 3;

// The Name key of the one ZAV_ManagementController node n's XCU holds, or what went wrong.
std::string controller_of(int node) {
    const std::string ns = "zav/xcu" + std::to_string(node) + "/cimv2";
    CMPIObjectPath *op = newCMPIObjectPath(ns.c_str(), "ZAV_ManagementController", nullptr);
    CMPIEnumeration *enm = nullptr;
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMCIClient *client = util_enum_instance_name_begin(op, &enm, &rc);
    std::string name = client == nullptr ? "no connection" : "rc " + std::to_string(rc.rc);
    if (rc.rc == CMPI_RC_OK && util_enum_has_next(enm)) {
        const CMPIData d = util_get_data_from_enum(enm);
        const CMPIData key = CMGetKey(d.value.ref, "Name", nullptr);
        name = CMGetCharPtr(key.value.string);
    }
    if (rc.msg != nullptr) {
        CMRelease(rc.msg);
    }
    util_enum_end(client, enm);
    CMRelease(op);
    return name;
}

TEST(ManyRequestThreads, EachGetsItsOwnNodesEntryAndXcu) {
    write_map(std::time(nullptr), {node_row(0), node_row(1), node_row(2), node_row(3)});
    std::atomic<int> wrong{0};
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong, &failures] {
            const int node = t % 4;
            const Row want = node_row(node);
            const std::string ns = "zav/xcu" + std::to_string(node) + "/interop";
            for (int i = 0; i < kRoutes; ++i) {
                char xcu[XCU_TEXT_LEN] = {};
                char host[XCU_TEXT_LEN] = {};
                char ipmi[XCU_TEXT_LEN] = {};
                if (util_intf_from_ns(xcu, host, XCU_TEXT_LEN, ipmi, XCU_TEXT_LEN, ns.c_str()) !=
                        0 ||
                    want.xcu_ip != xcu || want.esxi_ip != host || want.dev_path != ipmi) {
                    ++wrong;
                    failures[t] = ns + " gave " + xcu + " " + host + " " + ipmi;
                }
            }
            for (int i = 0; i < kRequests; ++i) {
                const std::string name = controller_of(node);
                if (name != "xcu" + std::to_string(node)) {
                    ++wrong;
                    failures[t] = "node " + std::to_string(node) + " answered " + name;
                }
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    for (const std::string &f : failures) {
        EXPECT_TRUE(f.empty()) << f;
    }
}

}  // namespace
