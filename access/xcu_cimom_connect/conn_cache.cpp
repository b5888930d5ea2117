/*
 * Keeps one connection entry per node behind a single mutex. Entries go in and out as whole
 * copies, so no caller holds a reference into the shared array. cache_read and cache_write only
 * assert their index, so a -1 from node_number has to be turned away before either is called.
 */
#include "conn_cache.h"

#include <cassert>
#include <cstring>
#include <mutex>

namespace xcu::access {

namespace {

std::mutex cache_lock;
xcu_conn_entry xcu_conn_data[XCU_MAX_NODES];

}  // namespace

int node_number(const char *ipmi_path) {
    if (ipmi_path == nullptr) {
        return -1;
    }
    const size_t len = std::strlen(ipmi_path);
    if (len == 0) {
        return -1;
    }
    // Only the last character counts: "/dev/ipmi2" gives 2.
    const char last = ipmi_path[len - 1];
    if (last < '0' || last >= '0' + XCU_MAX_NODES) {
        return -1;
    }
    return last - '0';
}

xcu_conn_entry cache_read(int node) {
    assert(node >= 0 && node < XCU_MAX_NODES);
    std::lock_guard<std::mutex> hold(cache_lock);
    return xcu_conn_data[node];
}

void cache_write(int node, const xcu_conn_entry &entry) {
    assert(node >= 0 && node < XCU_MAX_NODES);
    std::lock_guard<std::mutex> hold(cache_lock);
    xcu_conn_data[node] = entry;
}

void cache_clear() {
    std::lock_guard<std::mutex> hold(cache_lock);
    std::memset(xcu_conn_data, 0, sizeof xcu_conn_data);
}

}  // namespace xcu::access
