// The server's EnumerateInstances answer of 10,000 Test_Bulk instances (10
// properties each) to a raw CIM-XML POST through its HTTP front end, beside
// the encoding alone of the same instances by the shared CIM-XML module, in
// bytes of the answer per second; their ratio is what the server adds to the
// encoder (providers, request handling, HTTP).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cimom/server.h"
#include "cimom/users.h"
#include "xcucimxml/cimxml.h"

namespace {

constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";

constexpr const char *kRequest =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE "
    "ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"EnumerateInstances\">"
    "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"test\"/></LOCALNAMESPACEPATH>"
    "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Bulk\"/></IPARAMVALUE></IMETHODCALL>"
    "</SIMPLEREQ></MESSAGE></CIM>";

struct Served {
    std::filesystem::path dir;
    std::unique_ptr<xcu::cimom::Server> server;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers headers{{"CIMOperation", "MethodCall"},
                             {"CIMMethod", "EnumerateInstances"},
                             {"CIMObject", "root/test"}};

    Served() {
        setenv("XCU_TEST_BULK_COUNT", "10000", 1);
        char tmpl[] = "/tmp/cimom_answer_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string text = std::string("http = 127.0.0.1:0\nuser = ") + kUser + " " +
                                 xcu::cimom::make_password_hash(kPassword, 1000) +
                                 "\nrepository = " XCU_TEST_PROVIDER_MOF
                                 "\nregistrations = " XCU_TEST_PROVIDER_REGS
                                 "\nprovider_dir = " XCU_TEST_PROVIDER_LIB "\nlog_file = " +
                                 (dir / "log").string() + "\n";
        std::string error;
        auto config = xcu::cimom::parse_config(text, error);
        if (!config)
            std::abort();
        server = std::make_unique<xcu::cimom::Server>(std::move(*config));
        if (!server->start(error))
            std::abort();
        client = std::make_unique<httplib::Client>("127.0.0.1", server->listeners().at(0).port);
        client->set_basic_auth(kUser, kPassword);
        client->set_read_timeout(60, 0);
    }
    ~Served() {
        client.reset();
        server->stop();
        std::filesystem::remove_all(dir);
    }

    std::string post() {
        auto r = client->Post("/cimom", headers, kRequest, "application/xml; charset=\"utf-8\"");
        return r && r->status == 200 ? r->body : std::string();
    }
};

Served &served() {
    static Served s;
    return s;
}

void BM_ServerAnswerRawPost(benchmark::State &state) {
    Served &s = served();
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string body = s.post();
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
    const std::string body = served().post();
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
