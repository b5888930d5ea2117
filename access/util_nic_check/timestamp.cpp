// Line 1 of the node mapping file: reading and rewriting the time stamp.
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "nodemap_file.h"
#include "xcu/c_guard.h"
#include "xcu/nodemap_format.h"
#include "xcu/paths.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/nodemap.h"

namespace xcu::access {

namespace {

// updatetimestamp keeps the first lines of the file: the time stamp line, the
// header and the four node rows.
constexpr size_t kKeptLines = 6;

// Rewrites the file in place: readers running at the same moment may find it
// short, which they treat as a damaged map.
void rewrite_map(std::string_view rest) {
    const int fd = open(XCU_NODEMAP_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    while (!rest.empty()) {
        const ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    close(fd);
}

}  // namespace

int timestamp_of(const MapText &map, long *timestamp) {
    xcu_log("gettimestamp :  enter.");
    if (timestamp == nullptr || !map) {
        return -1;
    }
    const auto stamp = nodemap::stamp_of(*map);
    if (!stamp) {
        return -1;
    }
    *timestamp = *stamp;
    return 0;
}

}  // namespace xcu::access

using namespace xcu::access;

extern "C" int gettimestamp(long *timestamp) {
    return xcu::c_guard(-1, [&] { return timestamp_of(read_map(), timestamp); });
}

extern "C" int updatetimestamp(int mode) {
    return xcu::c_guard(1, [&] {
        const long now = mode == 1 ? 0L : static_cast<long>(time(nullptr));
        const MapText map = read_map();
        if (!map) {
            return 1;
        }
        std::string_view rest = *map;
        std::string text = xcu::nodemap::stamp_line(now);
        // Line 1 is replaced; the lines after the sixth are dropped.
        xcu::nodemap::next_line(rest);
        for (size_t kept = 1; kept < kKeptLines; ++kept) {
            const auto line = xcu::nodemap::next_line(rest);
            if (!line) {
                break;
            }
            text += *line;
        }
        rewrite_map(text);
        return 0;
    });
}
