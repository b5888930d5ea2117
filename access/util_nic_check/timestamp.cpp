// Line 1 of the node mapping file: reading and rewriting the time stamp.
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nodemap_file.h"
#include "xcu/c_guard.h"
#include "xcu/nodemap_format.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/nodemap.h"

namespace xcu::access {

namespace {

// updatetimestamp keeps the first lines of the file: the time stamp line, the
// header and the four node rows.
constexpr size_t kKeptLines = 6;

// A map deleted since it was read is created again, as the rewrite in place
// always did, with the mode that rewrite left under the usual umask; readers
// of every user may read it.
constexpr mode_t kCreatedMode = 0644;

// Gives the new map, open at fd, the text and the owner and mode of the map it
// replaces.
bool fill_new_map(int fd, std::string_view text) {
    struct stat old {};
    if (stat(XCU_NODEMAP_PATH, &old) != 0) {
        return fchmod(fd, kCreatedMode) == 0 && xcu::write_all(fd, text);
    }
    return fchown(fd, old.st_uid, old.st_gid) == 0 && fchmod(fd, old.st_mode & 07777) == 0 &&
           xcu::write_all(fd, text);
}

// Other processes and threads read the map at any moment and delete one they
// find short. The text goes to a file of its own beside the map, renamed over
// it, so a reader finds the old map or the new one whole; on failure the map
// stays as it was.
void replace_map(std::string_view text) {
    std::string temp = XCU_NODEMAP_PATH ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const bool filled = fill_new_map(fd, text);
    if (close(fd) != 0 || !filled || rename(temp.c_str(), XCU_NODEMAP_PATH) != 0) {
        unlink(temp.c_str());
    }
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
        replace_map(text);
        return 0;
    });
}
