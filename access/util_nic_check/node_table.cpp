// The node table: set up once, filled from the mapping file on every read.
#include <cstdlib>
#include <initializer_list>

#include <unistd.h>

#include "nodemap_file.h"
#include "xcu/c_guard.h"
#include "xcu/nodemap_format.h"
#include "xcu/paths.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/nodemap.h"

namespace xcu::access {
namespace {

bool table_usable(const node_table *table) {
    if (table == nullptr) {
        return false;
    }
    for (const node_entry &e : table->entries) {
        if (e.ipmi_path == nullptr || e.host_addr == nullptr || e.xcu_addr == nullptr) {
            return false;
        }
    }
    return true;
}

// A map that can't be read whole is removed, so that the next cfgnetwork
// asks for a new network.
int drop_map() {
    unlink(XCU_NODEMAP_PATH);
    return -1;
}

// Every value comes from the one read of the file, so the table never mixes
// two versions of a map that is rewritten meanwhile.
int fill_table(node_table &table, const MapText &map) {
    if (timestamp_of(map, &table.timestamp) != 0) {
        xcu_log("GetNetTable :  gettimestamp fail ");
        return drop_map();
    }
    xcu_log("GetNetTable :  gettimestamp %ld ", table.timestamp);

    int count = 0;
    // A negative count means the file lacks its time stamp line or header.
    if (node_number_of(map, &count) != 0 || count < 0) {
        xcu_log("GetNetTable :  getNodeNumber fail ");
        return drop_map();
    }
    xcu_log("GetNetTable :  nodeNumber %d ", count);
    // The table holds four nodes; rows beyond the fourth are not read.
    table.count = count > XCU_MAX_NODES ? XCU_MAX_NODES : count;

    for (int i = 0; i < table.count; ++i) {
        node_entry &e = table.entries[i];
        if (parseToken(map, e.xcu_addr, i, nodemap::kXcuIpIndex) != 0) {
            xcu_log("GetNetTable :   %d getXCUIP fail ", i);
            return drop_map();
        }
        if (parseToken(map, e.host_addr, i, nodemap::kEsxiIpIndex) != 0) {
            e.host_addr[0] = '\0';
        }
        if (parseToken(map, e.ipmi_path, i, nodemap::IPMIIndex) != 0) {
            xcu_log("GetNetTable :   %d  getIPMI fail ", i);
            return drop_map();
        }
    }
    return 0;
}

}  // namespace
}  // namespace xcu::access

using namespace xcu::access;

extern "C" int InitializeTable(node_table *table) {
    xcu_log("enter  InitializeTable \n");
    if (table == nullptr) {
        return -1;
    }
    table->count = 0;
    for (int i = 0; i < XCU_MAX_NODES; ++i) {
        node_entry &e = table->entries[i];
        e.node = i;
        e.logic_id = i;
        for (char **text : {&e.ipmi_path, &e.nic, &e.host_addr, &e.xcu_addr}) {
            *text = static_cast<char *>(std::calloc(XCU_TEXT_LEN, 1));
            if (*text == nullptr) {
                return -1;
            }
        }
    }
    xcu_log("exit  InitializeTable \n");
    return 0;
}

extern "C" int GetNetTable(node_table *table) {
    // A table whose buffers were never set up can't be filled either.
    if (!table_usable(table)) {
        xcu_log("GetNetTable :  (table ==NULL) ");
        return -1;
    }
    return xcu::c_guard(-1, [table] { return fill_table(*table, read_map()); });
}
