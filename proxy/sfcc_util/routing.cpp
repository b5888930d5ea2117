// Namespace routing: node N of a per-node namespace, its connection
// parameters from the node table, and the namespace rewrite between the
// host's per-node form and the XCU's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "xcu/strcopy.h"
#include "xcuaccess/diag_log.h"
#include "xcuproxy/map_guard.h"
#include "xcuproxy/sfcc_util.h"

extern "C" {
node_table table_sfcc;
}

namespace {

constexpr char kNodePrefix[] = "zav/xcu";
constexpr char kXcuCimv2[] = "root/cimv2";
constexpr char kXcuInterop[] = "root/interop";

// The host CIM server calls in from many request threads, and every call
// rewrites the table's strings: the refresh and the copy of one node's entry
// happen together under the lock of the mapping file, so no caller copies
// another's half-written address.
using xcu::proxy::map_file_lock;
// Set once the table's buffers were allocated; never reset.
node_table *table_marker = nullptr;

bool fits(const char *text, int len) {
    return len > 0 && std::strlen(text) < static_cast<size_t>(len);
}

// The table's buffers live as long as the library: a host CIM server that
// unloads the provider unloads the library too, and would lose them.
struct TableBuffers {
    TableBuffers() = default;
    TableBuffers(const TableBuffers &) = delete;
    TableBuffers &operator=(const TableBuffers &) = delete;
    ~TableBuffers() {
        if (table_marker == nullptr) {
            return;
        }
        for (node_entry &e : table_sfcc.entries) {
            for (char *text : {e.ipmi_path, e.nic, e.host_addr, e.xcu_addr}) {
                std::free(text);
            }
        }
    }
} table_buffers;

// Allocates the table's buffers on the first call that gets that far; a
// failed allocation is tried again by the next call.
bool table_ready() {
    const std::lock_guard<std::mutex> hold(map_file_lock());
    if (table_marker == nullptr) {
        if (InitializeTable(&table_sfcc) != 0) {
            xcu_log("util_intf_from_ns :  InitializeTable fail.");
            return false;
        }
        table_marker = &table_sfcc;
    }
    return true;
}

}  // namespace

extern "C" int util_get_id_from_ns(const char *ns) {
    const char *at = ns != nullptr ? std::strstr(ns, kNodePrefix) : nullptr;
    if (at == nullptr) {
        return -1;
    }
    return at[sizeof kNodePrefix - 1] - '0';
}

extern "C" int util_intf_from_ns(char *xcu_addr, char *host_addr, int, char *ipmi_path, int,
                                 const char *ns) {
    if (ns == nullptr || !fits(ns, XCU_PROXY_NAMESPACE_LEN)) {
        return -1;
    }
    const int node = util_get_id_from_ns(ns);
    if (node < 0 || node >= XCU_MAX_NODES) {
        return -1;
    }
    if (!table_ready()) {
        return -1;
    }
    // The re-configuration check reads the map too. While it waits for a
    // re-configuration, the other requests wait with it: they need the same one.
    const std::lock_guard<std::mutex> hold(map_file_lock());
    if (cfgnetwork(0) != 0) {
        xcu_log("util_intf_from_ns :   cfgnetwork fail.");
        return -1;
    }
    if (GetNetTable(&table_sfcc) != 0) {
        xcu_log("util_intf_from_ns :  GetNetTable fail.");
        return -1;
    }
    // A node the map does not hold has no entry to copy from.
    if (node >= table_sfcc.count) {
        return -1;
    }
    const node_entry &e = table_sfcc.entries[node];
    if (xcu_addr != nullptr) {
        xcu_strcopy(xcu_addr, XCU_TEXT_LEN, e.xcu_addr);
    }
    if (host_addr != nullptr) {
        xcu_strcopy(host_addr, XCU_TEXT_LEN, e.host_addr);
    }
    if (ipmi_path != nullptr) {
        xcu_strcopy(ipmi_path, XCU_TEXT_LEN, e.ipmi_path);
    }
    return 0;
}

extern "C" void util_change_namespce(const char *ns, char *out, int len, int direction, int node) {
    // Never cut: a cut namespace would name another one.
    if (ns == nullptr || out == nullptr || !fits(ns, len)) {
        return;
    }
    const char *result = ns;
    char formed[XCU_PROXY_NAMESPACE_LEN];
    if (direction == 0) {
        if (std::strstr(ns, kNodePrefix) == nullptr) {
            return;
        }
        if (std::strstr(ns, "/cimv2") != nullptr) {
            result = kXcuCimv2;
        } else if (std::strstr(ns, "/interop") != nullptr) {
            result = kXcuInterop;
        }
    } else if (direction == 1) {
        const char *tail = std::strcmp(ns, kXcuCimv2) == 0     ? "/cimv2"
                           : std::strcmp(ns, kXcuInterop) == 0 ? "/interop"
                                                               : nullptr;
        if (tail != nullptr) {
            const int n = std::snprintf(formed, sizeof formed, "%s%d%s", kNodePrefix, node, tail);
            if (n < 0 || static_cast<size_t>(n) >= sizeof formed) {
                return;
            }
            result = formed;
        }
    } else {
        return;
    }
    if (fits(result, len)) {
        xcu_strcopy(out, static_cast<size_t>(len), result);
    }
}

extern "C" void util_release_client(CMCIClient *client) {
    if (client != nullptr) {
        client->ft->release(client);
    }
}

extern "C" void util_release_arg(CMPIArgs *args) {
    if (args != nullptr) {
        args->ft->release(args);
    }
}
