// The node rows of the mapping file: their count and the values of a node.
#include <cstdio>

#include "nodemap_file.h"
#include "nodemap_text.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuaccess/nodemap.h"

using namespace xcuaccess::nodemap;

namespace {

// Copies the value of `column` in the row of logic_id into buf (XCU_TEXT_LEN
// bytes). A value that does not fit the buffer is refused as if the row
// lacked it: a cut address or device path would name another XCU or device.
int parseToken(char *buf, int logic_id, int column) {
    if (buf == nullptr) {
        return 1;
    }
    File f = open_file(XCU_NODEMAP_PATH, "re");
    if (!f) {
        return 1;
    }
    LineBuffer raw;
    std::string_view line;
    for (int number = 0; next_line(f.get(), raw, line); ++number) {
        line = strip_line_end(line);
        if (number < 2 || line.size() <= 1) {
            continue;
        }
        const auto value = row_value(line, logic_id, column);
        if (value && value->size() < XCU_TEXT_LEN) {
            xcu_strcopy(buf, XCU_TEXT_LEN, *value);
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" int getNodeNumber(int *count) {
    if (count == nullptr) {
        return -1;
    }
    *count = 0;
    File f = open_file(XCU_NODEMAP_PATH, "re");
    if (!f) {
        return 1;
    }
    LineBuffer raw;
    std::string_view line;
    int lines = 0;
    while (next_line(f.get(), raw, line)) {
        if (line.size() > 1) {
            ++lines;
        }
    }
    // The time stamp line and the header are no node rows.
    *count = lines - 2;
    return 0;
}

extern "C" int getXCUIP(char *buf, int logic_id) { return parseToken(buf, logic_id, xcuIpIndex); }

extern "C" int getESXiIP(char *buf, int logic_id) { return parseToken(buf, logic_id, esxiIpIndex); }

extern "C" int getIPMI(char *buf, int logic_id) { return parseToken(buf, logic_id, IPMIIndex); }
