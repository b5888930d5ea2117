/*
 * Sets up the host's links to the XCUs and records which node, device and NIC belong to each XCU
 * interface. A node_table is created with defaults, then goes either to ConfigNetwork, which works
 * from the host's NIC and interface lists and stores only the NIC count in it, or to
 * GenerateMappingConfig, which fills one row per interface through the lookups, saves the rows and
 * frees the table. After that second path a caller must not touch its pointer again.
 */
#include "mapping.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "xcu/c_guard.h"
#include "xcu/nodemap_format.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcu_lookup.h"

namespace {

char *new_text() { return new (std::nothrow) char[XCU_TEXT_LEN]{}; }

std::string_view text(const char *s) { return s != nullptr ? s : ""; }

// A value too long for its buffer is refused, never cut: a cut device path
// names another device. The field is left empty, as after a failed lookup.
void store(char *field, const char *value) {
    // The result is compared as a length without terminator: 19 characters fit the 20 bytes, 20 do
    // not. Device paths can be that long, as they arrive in a 30-byte buffer.
    if (xcu_strcopy(field, XCU_TEXT_LEN, value) >= XCU_TEXT_LEN) {
        field[0] = '\0';
    }
}

// The whole file is formatted first and written at once: the time stamp with
// the current time, the header and the first count rows.
int write_map(const node_table &table) {
    std::string map = xcu::nodemap::stamp_line(static_cast<long>(std::time(nullptr)));
    map += xcu::nodemap::header_line();
    const int rows = std::clamp(table.count, 0, XCU_MAX_NODES);
    for (int i = 0; i < rows; ++i) {
        const node_entry &e = table.entries[i];
        map += xcu::nodemap::row_line({e.node, e.logic_id, text(e.ipmi_path), text(e.nic),
                                       text(e.host_addr), text(e.xcu_addr)});
    }
    // Mode w empties the old map, so the text is completed first: if memory runs out during
    // formatting, the old file is still whole.
    FILE *f = std::fopen(XCU_NODEMAP_PATH, "we");
    if (f == nullptr) {
        return 1;
    }
    bool written = std::fwrite(map.data(), 1, map.size(), f) == map.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes
    // buffered data, so its failure counts as a failed write.
    written = std::fclose(f) == 0 && written;
    return written ? 0 : 1;
}

}  // namespace

extern "C" {

node_table *InitializeMappingTable(void) {
    node_table *t = new (std::nothrow) node_table{};
    if (t == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < XCU_MAX_NODES; ++i) {
        node_entry &e = t->entries[i];
        e.node = i;
        e.logic_id = i;
        e.ipmi_path = new_text();
        e.nic = new_text();
        e.host_addr = new_text();
        e.xcu_addr = new_text();
        if (e.ipmi_path == nullptr || e.nic == nullptr || e.host_addr == nullptr ||
            e.xcu_addr == nullptr) {
            // The table starts zeroed, so buffers not yet allocated are null and delete[] passes
            // over them.
            DestroyMappingTable(t);
            return nullptr;
        }
        std::snprintf(e.ipmi_path, XCU_TEXT_LEN, "IPMI%d", i);
        std::snprintf(e.nic, XCU_TEXT_LEN, "vusb%d", i);
    }
    return t;
}

int DestroyMappingTable(node_table *table) {
    if (table == nullptr) {
        return 0;
    }
    for (node_entry &e : table->entries) {
        delete[] e.ipmi_path;
        delete[] e.nic;
        delete[] e.host_addr;
        delete[] e.xcu_addr;
    }
    delete table;
    return 0;
}

int ConfigNetwork(node_table *table, cmd_output *out) {
    if (table == nullptr) {
        return 1;
    }
    cmd_output own;
    if (out == nullptr) {
        out = &own;
    }
    GetAvailableNics(out);
    table->count = out->count;
    for (int n = 0; n < out->count; ++n) {
        SetupNetworkInterface(out->lines[n], n);
    }
    // This reuses out, so the NIC loop must be done with its lines by now.
    GetAvailableInterfaces(out);
    for (int i = 0; i < out->count; ++i) {
        SetupNetworkWithDHCP(out->lines[i]);
    }
    return 0;
}

int GenerateMappingConfig(node_table *table) {
    if (table == nullptr) {
        return 0;
    }
    cmd_output ifs;
    GetAvailableInterfaces(&ifs);
    table->count = ifs.count;
    std::printf("in GeneratingMappingConfig, the node number is %d\n", table->count);
    for (int i = 0; i < table->count; ++i) {
        const char *iface = ifs.lines[i];
        char xcu_addr[XCUNT_ADDRESS_LEN] = {};
        char host_addr[XCUNT_ADDRESS_LEN] = {};
        char dev_path[XCUNT_DEV_PATH_LEN] = {};
        char nic[XCUNT_ADDRESS_LEN] = {};
        node_entry &e = table->entries[i];
        e.node = i;
        GetXCUIPFromInterface(iface, xcu_addr);
        GetESXiIPFromInterface(iface, host_addr);
        int logic_id = GetLogicIDFromXCUIP(xcu_addr);
        if (logic_id == -1) {
            GetDevPathFromXCUIP(xcu_addr, dev_path);
            GetLogicIDFromDevPath(dev_path, &logic_id);
            std::printf("aaa, the logic id of  devPath %s, is %d\n", dev_path, logic_id);
        } else {
            GetDevPathFromLogicID(logic_id, dev_path);
            std::printf("the devpath of logicid %d is %s\n", logic_id, dev_path);
        }
        GetNicFromESXiIP(host_addr, nic);
        std::printf("The nic of ESXi ip %s\t is %s\n", host_addr, nic);
        e.logic_id = logic_id;
        store(e.host_addr, host_addr);
        store(e.xcu_addr, xcu_addr);
        store(e.ipmi_path, dev_path);
        store(e.nic, nic);
        std::printf("The XCUIP is %s\n, the logic id is %d\n", xcu_addr, logic_id);
    }
    SaveMappingFile(table);
    DestroyMappingTable(table);
    return 0;
}

int SaveMappingFile(node_table *table) {
    if (table == nullptr) {
        return 1;
    }
    // Building the string can throw, and callers come through a C interface, so write_map runs
    // under c_guard with 1 as the failure result.
    return xcu::c_guard(1, [table] { return write_map(*table); });
}

}  // extern "C"
