// Line 1 of the node mapping file: reading and rewriting the time stamp.
#include <array>
#include <cstdio>
#include <ctime>

#include "nodemap_file.h"
#include "nodemap_text.h"
#include "xcu/paths.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/nodemap.h"

using namespace xcuaccess::nodemap;

namespace {

// updatetimestamp keeps the first lines of the file: the time stamp line, the
// header and the four node rows.
constexpr size_t kKeptLines = 6;

}  // namespace

extern "C" int gettimestamp(long *timestamp) {
    xcu_log("gettimestamp :  enter.");
    if (timestamp == nullptr) {
        return -1;
    }
    File f = open_file(XCU_NODEMAP_PATH, "re");
    if (!f) {
        return -1;
    }
    LineBuffer buf;
    std::string_view line;
    while (next_line(f.get(), buf, line)) {
        if (const auto stamp = stamp_of_line(strip_line_end(line))) {
            *timestamp = *stamp;
            return 0;
        }
    }
    return -1;
}

extern "C" int updatetimestamp(int mode) {
    const long now = mode == 1 ? 0L : static_cast<long>(time(nullptr));
    std::array<LineBuffer, kKeptLines> lines{};
    size_t read = 0;
    {
        File f = open_file(XCU_NODEMAP_PATH, "re");
        if (!f) {
            return 1;
        }
        std::string_view line;
        while (read < kKeptLines && next_line(f.get(), lines[read], line)) {
            ++read;
        }
    }
    std::snprintf(lines[0], sizeof lines[0], "XCU IN-Band Network Mappings: %ld\n", now);
    File out = open_file(XCU_NODEMAP_PATH, "we");
    if (!out) {
        return 0;
    }
    const size_t written = read == 0 ? 1 : read;
    for (size_t i = 0; i < written; ++i) {
        std::fputs(lines[i], out.get());
    }
    return 0;
}
