// The whole import of the full standard schema (get_xcu_schema on an XCU
// serving the DMTF CIM Schema 2.41: about 1440 classes in each of root/cimv2
// and root/interop) over HTTPS, against the floor: the same GetClass requests
// sent on one kept-alive connection. The same requests on a new connection
// each are timed too; all three in one run, reported as counters with their
// ratios. Run inside the simulated host with the benchmark's server:
//   <build>/bin/xcuhost --scenario bench/schema/dmtf_xcu.json -- <build>/bin/schema_import_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include <cmpimacs.h>

#include "get_class_data/request_text.h"
#include "xcu/fixed_command.h"
#include "xcu/paths.h"
#include "xcu/settings_file.h"
#include "xcu/strcopy.h"
#include "xcuschema/class_parse.h"
#include "xcuschema/get_class_data.h"
#include "xcuschema/get_xcu_schema.h"

namespace {

using Request = std::pair<std::string, std::string>;  // namespace, class

// Node 0 of the benchmark's server, as the node mapping file would name it.
struct Node0 {
    char dev[XCU_TEXT_LEN] = "/dev/ipmi0";
    char nic[XCU_TEXT_LEN] = "vusb0";
    char host[XCU_TEXT_LEN] = "169.254.95.120";
    char xcu[XCU_TEXT_LEN] = "169.254.95.118";
    node_table table{};
    Node0() { table.entries[0] = node_entry{0, 0, dev, nic, host, xcu}; }
};

// The classes an import fetched: the comment lines of the work tree's MOF files.
std::vector<Request> fetched_classes() {
    std::vector<Request> out;
    for (const char *leaf : {"cimv2", "interop"}) {
        std::ifstream in(std::string(XCU_XPT_STAGE_TMP_DIR) + "/mofs/zav/xcu0/" + leaf + "/" +
                         leaf + ".mof");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("// ", 0) == 0) {
                out.emplace_back(std::string("root/") + leaf, line.substr(3));
            }
        }
    }
    return out;
}

size_t keep(char *data, size_t size, size_t count, void *out) {
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

// The import's requests, on one handle reused for all (one kept-alive
// connection: the floor) or on a new handle and connection each.
bool send_requests(const std::vector<Request> &requests, bool one_connection) {
    const std::string url = std::string(xcu_schema) + "://" + xcu_addr + ":" + xcu_port + "/cimom";
    const std::string userpwd = std::string(xcu_userid) + ":" + xcu_password;
    const std::string trust = xcu::read_settings().trust_store;
    CURL *h = nullptr;
    bool ok = true;
    std::string body;
    for (const auto &[ns, cls] : requests) {
        curl_slist *headers = nullptr;
        std::string object;
        xcu::schema::cim_object(ns, object);
        for (const std::string &line :
             {std::string("Content-type: application/xml; charset=\"utf-8\""),
              std::string("Accept:"), std::string("Expect:"),
              std::string("CIMProtocolVersion: 1.0"), std::string("CIMOperation: MethodCall"),
              std::string("CIMMethod: GetClass"), "CIMObject: " + object}) {
            headers = curl_slist_append(headers, line.c_str());
        }
        if (h == nullptr) {
            h = curl_easy_init();
            curl_easy_setopt(h, CURLOPT_URL, url.c_str());
            curl_easy_setopt(h, CURLOPT_CAINFO, trust.c_str());
            curl_easy_setopt(h, CURLOPT_USERPWD, userpwd.c_str());
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(h, CURLOPT_PROXY, "");
            curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        }
        char doc[XCU_REQUEST_DOC_LEN];
        const long len = xcu::schema::request_document(ns, cls, doc);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, doc);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, len + 1);
        body.clear();
        ok = len > 0 && curl_easy_perform(h) == CURLE_OK && !body.empty() && ok;
        if (!one_connection) {
            curl_easy_cleanup(h);
            h = nullptr;
        }
        curl_slist_free_all(headers);
    }
    curl_easy_cleanup(h);
    return ok;
}

bool import(Node0 &node) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    const bool ok = get_xcu_schema(&node.table, &status) == 0 && status.rc == CMPI_RC_OK;
    if (status.msg != nullptr) {
        CMRelease(status.msg);
    }
    return ok;
}

double seconds_of(const std::function<bool()> &work, bool &ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WholeImportAgainstFloor(benchmark::State &state) {
    Node0 node;
    // Settles the connection once, as the importer's child does before its import.
    std::free(get_class(&node.table, "root/cimv2", "CIM_ManagedElement"));
    double import_s = 0, floor_s = 0, fresh_s = 0;
    size_t classes = 0;
    bool ok = xcu_port[0] != '\0';
    for (auto _ : state) {
        import_s += seconds_of([&] { return import(node); }, ok);
        const std::vector<Request> requests = fetched_classes();
        classes = requests.size();
        floor_s += seconds_of([&] { return send_requests(requests, true); }, ok);
        fresh_s += seconds_of([&] { return send_requests(requests, false); }, ok);
    }
    if (!ok || classes == 0) {
        state.SkipWithError("the XCU did not answer every request (run in the simulated host)");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["classes"] = static_cast<double>(classes);
    state.counters["import_ms"] = 1000 * import_s / n;
    state.counters["floor_ms"] = 1000 * floor_s / n;
    state.counters["new_connection_each_ms"] = 1000 * fresh_s / n;
    state.counters["import_per_floor"] = import_s / floor_s;
    state.counters["new_connection_each_per_floor"] = fresh_s / floor_s;
}

}  // namespace

BENCHMARK(BM_WholeImportAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
