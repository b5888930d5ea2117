// The server's EnumerateInstances answer of 10,000 Test_Bulk instances (10
// properties each) to a raw CIM-XML POST through its HTTP front end, beside
// the encoding alone of the same instances by the shared CIM-XML module, in
// bytes of the answer per second; their ratio is what the server adds to the
// encoder (providers, request handling, HTTP).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_server.h"
#include "xcucimxml/cimxml.h"

namespace {

using namespace xcu::bench;

// The answer of a raw POST on a connection kept for every request.
std::string post_enumeration() {
    static const std::string request = class_request("EnumerateInstances", "Test_Bulk");
    static const std::unique_ptr<httplib::Client> client = [] {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", bench_server().port);
        c->set_basic_auth(kUser, kPassword);
        c->set_read_timeout(60, 0);
        return c;
    }();
    const httplib::Headers headers{{"CIMOperation", "MethodCall"},
                                   {"CIMMethod", "EnumerateInstances"},
                                   {"CIMObject", "root/test"}};
    auto r = client->Post("/cimom", headers, request, "application/xml; charset=\"utf-8\"");
    return r && r->status == 200 ? r->body : std::string();
}

void BM_ServerAnswerRawPost(benchmark::State &state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string body = post_enumeration();
        if (body.empty()) {
            state.SkipWithError("request failed");
            break;
        }
        bytes += static_cast<int64_t>(body.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ServerAnswerRawPost)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncoderAloneSameAnswer(benchmark::State &state) {
    xcu::cimxml::Response decoded;
    xcu::cimxml::DecodeOptions opt;
    opt.default_namespace = "root/test";
    const std::string body = post_enumeration();
    if (!xcu::cimxml::decode_response(body, decoded, opt).ok()) {
        state.SkipWithError("the answer does not decode");
        return;
    }
    std::vector<CMPIData> items;
    for (const xcu::cimxml::OwnedData &d : decoded.items) items.push_back(d.get());
    std::string out;
    for (auto _ : state) {
        const xcu::cimxml::Status st = xcu::cimxml::encode_imethod_response(
            out, "1", "EnumerateInstances", xcu::cimxml::ReturnForm::NamedInstances, items, {});
        if (!st.ok())
            state.SkipWithError(st.description.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_EncoderAloneSameAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
