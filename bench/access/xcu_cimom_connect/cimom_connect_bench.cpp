// The cost of the CIM connection's cache hit: util_cmciConnect (a hit) plus
// one enumeration of CIM_SoftwareIdentity on a simulated XCU, against the
// same enumeration on a client from a bare cmciConnect over the same scheme.
// Each case runs in a simulated host of its own with the scenario of the
// port-choice tests, as the port file is shared by the whole host and one
// case's port would become the next one's:
//   bench/access/xcu_cimom_connect/run_bench.sh BUILD_DIR
// Node 1 answers only HTTP (5988), node 0 both and so HTTPS (5989); HTTPS of
// util_cmciConnect verifies the XCU's certificate, the bare client does not.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <CimClientLib/cmci.h>

#include "xcuaccess/credential.h"
#include "xcu/paths.h"
#include "xcuaccess/xcu_cimom_connect.h"

namespace {

struct Node {
    const char *xcu, *host, *dev, *scheme, *port;
};
constexpr Node kNodes[] = {{"169.254.95.118", "169.254.95.120", "/dev/ipmi0", "https", "5989"},
                           {"169.254.96.118", "169.254.96.120", "/dev/ipmi1", "http", "5988"}};

// The port the connection chose, as its port file holds it.
std::string chosen_port() {
    std::ifstream in(XCU_PORT_FILE_PATH);
    std::string port;
    std::getline(in, port);
    return port;
}

void enumerate(benchmark::State &state, CMCIClient *client) {
    CMPIStatus st{};
    CMPIObjectPath *op = newCMPIObjectPath("root/cimv2", "CIM_SoftwareIdentity", nullptr);
    CMPIEnumeration *en = client->ft->enumInstances(client, op, 0, nullptr, &st);
    if (st.rc != CMPI_RC_OK || en == nullptr)
        state.SkipWithError("the enumeration failed");
    if (en)
        en->ft->release(en);
    if (st.msg)
        st.msg->ft->release(st.msg);
    op->ft->release(op);
    client->ft->release(client);
}

void CacheHitConnectAndEnumerate(benchmark::State &state) {
    const Node &n = kNodes[state.range(0)];
    CMPIStatus st{};
    CMCIClient *warm = util_cmciConnect(n.xcu, n.host, n.dev, &st);  // fills the cache
    if (warm == nullptr) {
        state.SkipWithError("no connection");
        return;
    }
    warm->ft->release(warm);
    if (chosen_port() != n.port) {
        state.SkipWithError(
            "the connection chose another port than the bare client's: "
            "run each case in a simulated host of its own");
        return;
    }
    for (auto _ : state) {
        CMCIClient *client = util_cmciConnect(n.xcu, n.host, n.dev, &st);
        if (client == nullptr) {
            state.SkipWithError("no connection");
            break;
        }
        enumerate(state, client);
    }
}

void BareConnectAndEnumerate(benchmark::State &state) {
    const Node &n = kNodes[state.range(0)];
    char user[16] = {}, password[16] = {};
    if (util_get_xcu_credential(user, password, n.dev) != 0) {
        state.SkipWithError("no credentials");
        return;
    }
    for (auto _ : state) {
        CMPIStatus st{};
        CMCIClient *client = cmciConnect(n.xcu, n.scheme, n.port, user, password, &st);
        if (client == nullptr) {
            state.SkipWithError("no client");
            break;
        }
        enumerate(state, client);
    }
}

// Argument: node 1 (HTTP 5988), node 0 (HTTPS 5989).
BENCHMARK(CacheHitConnectAndEnumerate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareConnectAndEnumerate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
