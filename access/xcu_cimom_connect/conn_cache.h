// The connection cache xcu_conn_data: one entry per node, process-wide, zero
// at process start and never freed. The threads of a host CIM server share
// it, so every read and write of an entry holds the cache's lock; nothing
// slow (IPMI, SLP, server checks, client creation) runs under it.
#pragma once

#include "xcuaccess/xcu_cimom_connect.h"

namespace xcu::access {

// The node number of an IPMI device path: its last character as a digit 0 to 3, or -1.
int node_number(const char *ipmi_path);

// A copy of node n's entry (n from node_number).
xcu_conn_entry cache_read(int node);
// Replaces node n's entry.
void cache_write(int node, const xcu_conn_entry &entry);
// Back to the state at process start (tests).
void cache_clear();

}  // namespace xcu::access
