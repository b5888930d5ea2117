// Settling where and how to reach node 0's XCU, and running one GetClass
// request there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "request_text.h"
#include "xcu/c_guard.h"
#include "xcu/settings_file.h"
#include "xcu/strcopy.h"
#include "xcuaccess/credential.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_cimom_connect.h"
#include "xcuaccess/xcu_discovery.h"
#include "xcuschema/get_class_data.h"

char xcu_userid[XCU_SCHEMA_CRED_LEN];
char xcu_password[XCU_SCHEMA_CRED_LEN];
// An empty address means that nothing has been settled yet. init() tests this first byte, and the
// five buffers then serve all later requests in the process.
char xcu_addr[XCU_SCHEMA_ADDR_LEN];
char xcu_port[XCU_SCHEMA_ADDR_LEN];
char xcu_schema[XCU_SCHEMA_ADDR_LEN];

namespace {

constexpr char kDefaultAddress[] = "169.254.95.118";

// The fixed headers of every request.
constexpr const char *kHeaders[] = {
    "Content-type: application/xml; charset=\"utf-8\"",
    "Accept:",
    "Expect:",
    "CIMProtocolVersion: 1.0",
    "CIMOperation: MethodCall",
};

// The store that verifies the XCU's certificate, read once per process.
const std::string &trust_store() {
    static const std::string store = xcu::read_settings().trust_store;
    return store;
}

// The connection cache that every request's handle shares.
CURLSH *shared_connections() {
    // Created at the first request and kept for the life of the process. It is null when
    // curl_share_init() fails, and prepare() then lets the request run without sharing.
    static CURLSH *share = [] {
        CURLSH *s = curl_share_init();
        if (s != nullptr) {
            curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
        return s;
    }();
    return share;
}

void take(const char *port, const char *scheme) {
    xcu_strcopy(xcu_port, sizeof xcu_port, port);
    xcu_strcopy(xcu_schema, sizeof xcu_schema, scheme);
}

// Tries the address and credentials that are in the globals at this moment, so settle() must fill
// those first. Port and scheme are arguments because the globals take them only after a success.
bool answers(const char *port, const char *scheme) {
    return check_schema(xcu_addr, xcu_userid, xcu_password, port, scheme) == 0;
}

// Fills the globals in steps: credentials, the address from the table, then a port that answers.
// The standard ports are tried first, HTTPS before HTTP, and discovery runs only when both fail.
void settle(const node_entry &node0) {
    std::memset(xcu_userid, 0, sizeof xcu_userid);
    std::memset(xcu_password, 0, sizeof xcu_password);
    // The fallback pair from the settings replaces both fields together, so a user name from one
    // source is never joined with a password from the other.
    if (util_get_xcu_credential(xcu_userid, xcu_password, node0.ipmi_path) != 0) {
        const xcu::XcuSettings settings = xcu::read_settings();
        xcu_strcopy(xcu_userid, sizeof xcu_userid, settings.fallback_userid);
        xcu_strcopy(xcu_password, sizeof xcu_password, settings.fallback_password);
    }
    xcu_strcopy(xcu_addr, sizeof xcu_addr, node0.xcu_addr);
    // Both stay empty unless a port is taken below, and prepare() reads that as having nothing to
    // address.
    xcu_port[0] = '\0';
    xcu_schema[0] = '\0';
    if (answers("5989", "https")) {
        take("5989", "https");
    } else if (answers("5988", "http")) {
        take("5988", "http");
    } else {
        char http_port[XCU_SCHEMA_ADDR_LEN] = {};
        char https_port[XCU_SCHEMA_ADDR_LEN] = {};
        // Discovery gets xcu_addr as an output buffer, so the probes after it use whatever address
        // it leaves there.
        if (util_init_slp_discovery(node0.host_addr, xcu_addr, sizeof xcu_addr, http_port,
                                    sizeof http_port, https_port) != 0) {
            xcu_strcopy(xcu_addr, sizeof xcu_addr, kDefaultAddress);
            // The default address is taken with plain HTTP on 5988 without a probe.
            take("5988", "http");
        } else if (https_port[0] != '\0' && answers(https_port, "https")) {
            take(https_port, "https");
        } else if (http_port[0] != '\0' && answers(http_port, "http")) {
            take(http_port, "http");
        }
    }
    // An address that is still empty would settle again on every request.
    if (xcu_addr[0] == '\0') {
        xcu_strcopy(xcu_addr, sizeof xcu_addr, kDefaultAddress);
    }
    xcu_log("get_name_space: init_connection   %s %s", xcu_port, xcu_schema);
}

// A failure can leave the handle in req, so the caller must run free_con() on either result.
int init(node_table *table, class_request *req) {
    curl_global_init(CURL_GLOBAL_NOTHING);
    req->curl = curl_easy_init();
    if (req->curl == nullptr) {
        return -1;
    }
    // Settling sends probes, so it is done only while no address is known; later requests reuse
    // the globals.
    if (xcu_addr[0] == '\0') {
        settle(table->entries[0]);
    }
    xcu_strcopy(req->schema, sizeof req->schema, xcu_schema);
    // The zeroed block makes the body a valid empty string before the first byte arrives.
    req->body.text = static_cast<char *>(std::calloc(XCU_BODY_START_LEN, 1));
    if (req->body.text == nullptr) {
        return -1;
    }
    req->body.capacity = XCU_BODY_START_LEN;
    req->body.free_bytes = XCU_BODY_START_LEN;
    return 0;
}

int prepare(class_request *req, const char *method, const char *ns) {
    CURL *h = req->curl;
    std::string object;
    // The namespace is checked before any option is set, as its encoded form goes into a header
    // line.
    if (h == nullptr || !xcu::schema::cim_object(ns, object)) {
        return -1;
    }
    // Settling that found no port leaves nothing to address.
    if (req->schema[0] == '\0' || xcu_port[0] == '\0') {
        return -1;
    }
    char url[XCU_REQUEST_URL_LEN];
    char userpwd[XCU_REQUEST_USERPWD_LEN];
    const int url_len =
        std::snprintf(url, sizeof url, "%s://%s:%s/cimom", req->schema, xcu_addr, xcu_port);
    const int userpwd_len =
        std::snprintf(userpwd, sizeof userpwd, "%s:%s", xcu_userid, xcu_password);
    // snprintf() returns the length it needed, so a value equal to the buffer size or above means
    // the text was cut. A cut URL or password must not be used.
    if (url_len < 0 || static_cast<size_t>(url_len) >= sizeof url || userpwd_len < 0 ||
        static_cast<size_t>(userpwd_len) >= sizeof userpwd) {
        return -1;
    }
    // libcurl copies string options such as this one and the credentials, so the local buffers may
    // go out of scope before the transfer.
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty string, unlike a null, also turns off proxies set in the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // The certificate must chain to the trust store, and the option below requires it to match the
    // host in the URL. Both are needed to know which server receives the password.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, trust_store().c_str());
    // Null removes the default certificate directory, leaving the CAINFO file.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    // libcurl calls the progress callback only when this is 0; with 1, check_progress would not
    // run and could not abort a stalled transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERPWD, userpwd);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(XCU_CONNECT_TIMEOUT_SECONDS));
    // The watch is cleared so that a handle used again does not carry over the state of the last
    // transfer.
    req->watch = progress_watch{};
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &req->watch);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_response);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &req->body);
    // Headers and body share one callback and differ only in the buffer given as its data.
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, write_response);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &req->header);
    // A status of 400 or above makes the transfer fail, so an error page is not returned as class
    // text.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    if (CURLSH *share = shared_connections()) {
        curl_easy_setopt(h, CURLOPT_SHARE, share);
    }
    // Allocated only once; a second gen_request() on the same request keeps this block.
    if (req->header.text == nullptr) {
        req->header.text = static_cast<char *>(std::calloc(XCU_HEADER_START_LEN, 1));
        if (req->header.text == nullptr) {
            return -1;
        }
        req->header.capacity = XCU_HEADER_START_LEN;
        req->header.free_bytes = XCU_HEADER_START_LEN;
    }
    // The old list is released and the pointer cleared, so preparing a request again neither leaks
    // it nor appends to it.
    curl_slist_free_all(req->headers);
    req->headers = nullptr;
    const std::string cim_method = std::string("CIMMethod: ") + method;
    const std::string cim_object_header = "CIMObject: " + object;
    // An entry with nothing after its colon, such as "Accept:", stops libcurl from sending that
    // header by itself.
    for (const char *line : kHeaders) {
        curl_slist *grown = curl_slist_append(req->headers, line);
        if (grown == nullptr) {
            // On failure the list built so far is still in req->headers, where free_con() finds
            // it. Assigning the null directly would lose it.
            return -1;
        }
        req->headers = grown;
    }
    for (const std::string *line : {&cim_method, &cim_object_header}) {
        curl_slist *grown = curl_slist_append(req->headers, line->c_str());
        if (grown == nullptr) {
            return -1;
        }
        req->headers = grown;
    }
    // libcurl keeps only the pointer, so the list must live until the transfer is over.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, req->headers);
    return 0;
}

char *fetch(node_table *table, const char *ns, const char *class_name) {
    // Starts zeroed so that free_con() can run from any of the failure paths below, whatever was
    // set up by then.
    class_request req{};
    char doc[XCU_REQUEST_DOC_LEN];
    if (init_connection(table, &req) != 0 || gen_request(&req, "GetClass", ns) != 0) {
        free_con(&req);
        return nullptr;
    }
    const long len = xcu::schema::request_document(ns, class_name, doc);
    if (len < 0) {
        free_con(&req);
        return nullptr;
    }
    // len does not count the terminating zero, so len + 1 sends that byte as well. doc must
    // outlive get_response(), because only its address is stored.
    add_payload(&req, doc, len + 1);
    if (get_response(&req) != 0) {
        free_con(&req);
        return nullptr;
    }
    char *body = req.body.text;
    // Clearing the buffer hands the text over to the caller; otherwise free_con() would release
    // the block that is about to be returned.
    req.body = response_buffer{};
    free_con(&req);
    return body;
}

}  // namespace

extern "C" int init_connection(node_table *table, class_request *req) {
    if (table == nullptr || req == nullptr) {
        return -1;
    }
    return xcu::c_guard(-1, [&] { return init(table, req); });
}

extern "C" int gen_request(class_request *req, const char *method, const char *ns) {
    if (req == nullptr || method == nullptr || ns == nullptr) {
        return -1;
    }
    return xcu::c_guard(-1, [&] { return prepare(req, method, ns); });
}

extern "C" void add_payload(class_request *req, const char *text, long length) {
    if (req == nullptr || req->curl == nullptr) {
        return;
    }
    // POSTFIELDS is not copied: text must stay valid and unchanged until get_response() returns.
    curl_easy_setopt(req->curl, CURLOPT_POSTFIELDS, text);
    curl_easy_setopt(req->curl, CURLOPT_POSTFIELDSIZE, length);
}

extern "C" int get_response(class_request *req) {
    if (req == nullptr || req->curl == nullptr) {
        return CURLE_FAILED_INIT;
    }
    const CURLcode rc = curl_easy_perform(req->curl);
    // An abort by the progress callback is reported as a timeout, so callers need to handle only
    // one code for both.
    return rc == CURLE_ABORTED_BY_CALLBACK ? CURLE_OPERATION_TIMEDOUT : static_cast<int>(rc);
}

extern "C" void free_con(class_request *req) {
    if (req == nullptr) {
        return;
    }
    // The handle goes first because it still refers to the header list and the buffers. The
    // request is then reset, so a second call finds nothing to release; req itself stays with the
    // caller.
    if (req->curl != nullptr) {
        curl_easy_cleanup(req->curl);
    }
    curl_slist_free_all(req->headers);
    std::free(req->body.text);
    std::free(req->header.text);
    *req = class_request{};
}

// Returns the response body, which the caller releases with free(), or null on a bad argument or a
// failed step.
extern "C" char *get_class(node_table *table, const char *ns, const char *class_name) {
    if (table == nullptr || ns == nullptr || class_name == nullptr) {
        return nullptr;
    }
    return xcu::c_guard(nullptr, [&] { return fetch(table, ns, class_name); });
}
