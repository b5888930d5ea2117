// The node rows of the mapping file: their count and the values of a node.
#include <cassert>

#include "nodemap_file.h"
#include "xcu/c_guard.h"
#include "xcu/nodemap_format.h"
#include "xcu/strcopy.h"
#include "xcuaccess/nodemap.h"

namespace xcu::access {

int node_number_of(const MapText &map, int *count) {
    assert(count != nullptr);
    *count = 0;
    if (!map) {
        return 1;
    }
    *count = nodemap::row_count(*map);
    return 0;
}

// Copies the value of `column` in the row of logic_id into buf (XCU_TEXT_LEN
// bytes). A value that does not fit the buffer is refused as if the row
// lacked it: a cut address or device path would name another XCU or device.
int parseToken(const MapText &map, char *buf, int logic_id, int column) {
    if (buf == nullptr || !map) {
        return 1;
    }
    const auto value = nodemap::value_of(*map, logic_id, column, XCU_TEXT_LEN - 1);
    if (!value) {
        return 1;
    }
    xcu_strcopy(buf, XCU_TEXT_LEN, *value);
    return 0;
}

}  // namespace xcu::access

using namespace xcu::access;

namespace {

int read_value(char *buf, int logic_id, int column) {
    return xcu::c_guard(1, [&] { return parseToken(read_map(), buf, logic_id, column); });
}

}  // namespace

extern "C" int getNodeNumber(int *count) {
    if (count == nullptr) {
        return -1;
    }
    *count = 0;
    return xcu::c_guard(1, [&] { return node_number_of(read_map(), count); });
}

extern "C" int getXCUIP(char *buf, int logic_id) {
    return read_value(buf, logic_id, xcu::nodemap::kXcuIpIndex);
}

extern "C" int getESXiIP(char *buf, int logic_id) {
    return read_value(buf, logic_id, xcu::nodemap::kEsxiIpIndex);
}

extern "C" int getIPMI(char *buf, int logic_id) {
    return read_value(buf, logic_id, xcu::nodemap::IPMIIndex);
}
