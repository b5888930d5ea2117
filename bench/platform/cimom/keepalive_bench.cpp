// GetClass requests one after another on one kept-alive connection to an
// in-process server, as the CIM clients send them: the time per request
// shows whether an answer waits for the client's delayed ACK.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include "bench_server.h"

namespace {

using namespace xcu::bench;

void BM_GetClassOnOneConnection(benchmark::State &state) {
    BenchServer &s = bench_server();
    httplib::Client c("127.0.0.1", s.port);
    c.set_keep_alive(true);
    // As libcurl, which both CIM clients use, does by default.
    c.set_tcp_nodelay(true);
    c.set_basic_auth(kUser, kPassword);
    c.set_read_timeout(10, 0);
    const httplib::Headers h{
        {"CIMOperation", "MethodCall"}, {"CIMMethod", "GetClass"}, {"CIMObject", "root/test"}};
    const std::string request = class_request("GetClass", "Test_Thing");
    for (auto _ : state) {
        auto r = c.Post("/cimom", h, request, "application/xml; charset=\"utf-8\"");
        if (!r || r->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
    }
}
BENCHMARK(BM_GetClassOnOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
