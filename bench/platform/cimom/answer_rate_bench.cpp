// The server's EnumerateInstances answer of 10,000 Test_Bulk instances (10
// properties each) to a raw CIM-XML POST through its HTTP front end, beside
// the encoding alone of the same instances by the shared CIM-XML module, in
// bytes of the answer per second; their ratio is what the server adds to the
// encoder (providers, request handling, HTTP).
//
// The client is a plain socket that writes the request and reads the whole
// answer into a buffer it keeps, checking only the status and Content-Length:
// an HTTP client library spends more time receiving 8.6 MiB than the server
// takes to send them, and would be measured instead of the server.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench_server.h"
#include "xcucimxml/cimxml.h"

namespace {

using namespace xcu::bench;

// One kept-alive connection to the bench server and the buffer its answers
// are read into.
class RawClient {
   public:
    RawClient() {
        const std::string body = class_request("EnumerateInstances", "Test_Bulk");
        const auto [auth_name, auth_value] =
            httplib::make_basic_authentication_header(kUser, kPassword);
        request_ = "POST /cimom HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth_name + ": " + auth_value +
                   "\r\nContent-Type: application/xml; charset=\"utf-8\"\r\n"
                   "CIMOperation: MethodCall\r\nCIMMethod: EnumerateInstances\r\n"
                   "CIMObject: root/test\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body;
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(bench_server().port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    // The body of a 200 answer to the request, or empty.
    std::string_view post() {
        if (fd_ < 0 || !send_all())
            return {};
        // The head, and what of the body came with it.
        size_t head_end = std::string::npos;
        size_t got = 0;
        while (head_end == std::string::npos) {
            if (answer_.size() < got + kChunk)
                answer_.resize(got + kChunk);
            ssize_t n = recv(fd_, answer_.data() + got, kChunk, 0);
            if (n <= 0)
                return {};
            got += static_cast<size_t>(n);
            head_end = std::string_view(answer_.data(), got).find("\r\n\r\n");
        }
        const std::string_view head(answer_.data(), head_end);
        const size_t at = head.find("\r\nContent-Length: ");
        if (head.substr(0, 13) != "HTTP/1.1 200 " || at == std::string_view::npos)
            return {};
        const size_t length = std::stoul(std::string(head.substr(at + 18, 20)));
        const size_t total = head_end + 4 + length;
        if (answer_.size() < total)
            answer_.resize(total);
        while (got < total) {
            ssize_t n = recv(fd_, answer_.data() + got, total - got, 0);
            if (n <= 0)
                return {};
            got += static_cast<size_t>(n);
        }
        // A pipelined answer never comes: anything beyond is a framing fault.
        return got == total ? std::string_view(answer_.data() + head_end + 4, length)
                            : std::string_view();
    }

   private:
    static constexpr size_t kChunk = 65536;

    bool send_all() {
        std::string_view rest = request_;
        while (!rest.empty()) {
            ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            rest.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    int fd_ = -1;
    std::string request_;
    std::string answer_;
};

std::string_view post_enumeration() {
    static RawClient client;
    return client.post();
}

void BM_ServerAnswerRawPost(benchmark::State &state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string_view body = post_enumeration();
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
    const std::string body(post_enumeration());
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
