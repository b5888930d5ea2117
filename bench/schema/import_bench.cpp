// The whole import of a full schema's worth of classes (1440 GetClass
// requests, each answer converted into the work tree) over HTTPS, against the
// floor: the same requests sent on one kept-alive connection. Both, and the
// same requests on a new connection each, are timed in one run and reported
// as counters with their ratios. Run inside the simulated host:
//   <build>/bin/xcuhost -- <build>/bin/schema_import_bench
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include "get_class_data/request_text.h"
#include "support/programs.h"
#include "xcu/fixed_command.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuschema/class_parse.h"
#include "xcuschema/get_class_data.h"

namespace {

constexpr int kClasses = 1440;
const std::string kDir = "/tmp/import_bench/";

std::string class_name(int i) { return "CIM_BenchClass" + std::to_string(i); }

// A class of about 4 KB, as the standard schema's classes are on average.
std::string answer_for(const std::string &name) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
        "<MESSAGE ID=\"87872\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE "
        "NAME=\"GetClass\"><IRETURNVALUE><CLASS NAME=\"" +
        name + "\" SUPERCLASS=\"CIM_LogicalElement\">";
    for (int p = 0; p < 12; ++p) {
        xml += "<PROPERTY NAME=\"P" + std::to_string(p) +
               "\" TYPE=\"string\"><QUALIFIER NAME=\"Description\" TYPE=\"string\"><VALUE>" +
               std::string(250, 'd') + " &lt;x&gt;</VALUE></QUALIFIER></PROPERTY>";
    }
    return xml + "</CLASS></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

class Xcu {
   public:
    Xcu() {
        xcu::run_fixed_command("mkdir -p " + kDir);
        ok_ = xcu::test::make_test_ca(kDir) &&
              xcu::test::make_signed_cert(kDir, "xcu", "IP:127.0.0.1");
        xcu::run_fixed_command("mkdir -p " XCU_ZAV_CONFIG_DIR);
        ok_ = ok_ && write(XCU_SETTINGS_PATH, "trust_store = " + kDir + "ca.pem\n") &&
              chmod(XCU_SETTINGS_PATH, 0600) == 0;
        server_ = std::make_unique<httplib::SSLServer>((kDir + "xcu.pem").c_str(),
                                                       (kDir + "xcu.key").c_str());
        server_->set_tcp_nodelay(true);
        server_->set_keep_alive_max_count(1000000);
        server_->set_keep_alive_timeout(30);
        server_->Post("/cimom", [](const httplib::Request &req, httplib::Response &res) {
            constexpr std::string_view kName = "CLASSNAME NAME=\"";
            const size_t at = req.body.find(kName) + kName.size();
            const std::string name = req.body.substr(at, req.body.find('"', at) - at);
            res.set_content(answer_for(name), "application/xml; charset=\"utf-8\"");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) {
            std::this_thread::yield();
        }
    }
    ~Xcu() {
        server_->stop();
        thread_.join();
    }
    bool ok() const { return ok_ && port_ > 0; }
    std::string port() const { return std::to_string(port_); }

   private:
    static bool write(const std::string &path, const std::string &text) {
        FILE *f = std::fopen(path.c_str(), "w");
        return f != nullptr && std::fputs(text.c_str(), f) >= 0 && std::fclose(f) == 0;
    }
    bool ok_ = false;
    int port_ = -1;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
};

size_t keep(char *data, size_t size, size_t count, void *out) {
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

// The requests of the import on one handle: reused (one kept-alive
// connection, the floor) or made anew for every class.
bool send_requests(const Xcu &xcu, bool one_connection) {
    const std::string url = "https://127.0.0.1:" + xcu.port() + "/cimom";
    curl_slist *headers = nullptr;
    for (const char *h : {"Content-type: application/xml; charset=\"utf-8\"", "Accept:", "Expect:",
                          "CIMProtocolVersion: 1.0", "CIMOperation: MethodCall",
                          "CIMMethod: GetClass", "CIMObject: root%2Fcimv2"}) {
        headers = curl_slist_append(headers, h);
    }
    CURL *h = nullptr;
    bool ok = true;
    std::string body;
    for (int i = 0; i < kClasses && ok; ++i) {
        if (h == nullptr) {
            h = curl_easy_init();
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            curl_easy_setopt(h, CURLOPT_CAINFO, (kDir + "ca.pem").c_str());
            curl_easy_setopt(h, CURLOPT_USERPWD, "USERID01:Pa55w0rd");
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(h, CURLOPT_PROXY, "");
        }
        char doc[XCU_REQUEST_DOC_LEN];
        const long len = xcu::schema::request_document("root/cimv2", class_name(i), doc);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, doc);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, len + 1);
        body.clear();
        ok = curl_easy_perform(h) == CURLE_OK && !body.empty();
        if (!one_connection) {
            curl_easy_cleanup(h);
            h = nullptr;
        }
    }
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return ok;
}

// The importer's requests alone: get_class for every class.
bool fetch(node_table &table) {
    for (int i = 0; i < kClasses; ++i) {
        char *answer = get_class(&table, "root/cimv2", class_name(i).c_str());
        if (answer == nullptr) {
            return false;
        }
        std::free(answer);
    }
    return true;
}

// The importer's own: get_class and convert_to_mof for every class.
bool import(node_table &table) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    for (int i = 0; i < kClasses; ++i) {
        const std::string name = class_name(i);
        char *answer = get_class(&table, "root/cimv2", name.c_str());
        if (answer == nullptr || convert_to_mof("root/cimv2", name.c_str(), answer, &status) != 0) {
            std::free(answer);
            return false;
        }
        std::free(answer);
    }
    return true;
}

double seconds_of(const std::function<bool()> &work, bool &ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WholeImportAgainstFloor(benchmark::State &state) {
    Xcu xcu;
    if (!xcu.ok()) {
        state.SkipWithError("no test certificates or server");
        return;
    }
    xcu_strcopy(xcu_addr, sizeof xcu_addr, "127.0.0.1");
    xcu_strcopy(xcu_port, sizeof xcu_port, xcu.port().c_str());
    xcu_strcopy(xcu_schema, sizeof xcu_schema, "https");
    xcu_strcopy(xcu_userid, sizeof xcu_userid, "USERID01");
    xcu_strcopy(xcu_password, sizeof xcu_password, "Pa55w0rd");
    node_table table{};
    double import_s = 0, fetch_s = 0, floor_s = 0, fresh_s = 0;
    bool ok = true;
    for (auto _ : state) {
        floor_s += seconds_of([&] { return send_requests(xcu, true); }, ok);
        fetch_s += seconds_of([&] { return fetch(table); }, ok);
        // A fresh work tree, as every import begins with.
        xcu::run_fixed_command("rm -rf " XCU_XPT_DIR);
        reset_mof_work_tree();
        import_s += seconds_of([&] { return import(table); }, ok);
        fresh_s += seconds_of([&] { return send_requests(xcu, false); }, ok);
    }
    if (!ok) {
        state.SkipWithError("a request failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["import_ms"] = 1000 * import_s / n;
    state.counters["fetch_only_ms"] = 1000 * fetch_s / n;
    state.counters["floor_ms"] = 1000 * floor_s / n;
    state.counters["new_connection_each_ms"] = 1000 * fresh_s / n;
    state.counters["import_per_floor"] = import_s / floor_s;
    state.counters["new_connection_each_per_floor"] = fresh_s / floor_s;
}

}  // namespace

BENCHMARK(BM_WholeImportAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
