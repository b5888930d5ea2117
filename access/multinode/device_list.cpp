// The host's IPMI devices, as listed by /dev.
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>

#include "xcu/paths.h"
#include "xcuaccess/multinode.h"

namespace {

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

}  // namespace

extern "C" int get_lan_over_usb_path(char *buf, int capacity, int *count) {
    if (buf == nullptr || capacity <= 0 || count == nullptr) {
        return -1;
    }
    *count = 0;
    buf[0] = '\0';
    std::unique_ptr<DIR, DirCloser> dir(opendir(XCU_DEV_DIR));
    if (!dir) {
        return -1;
    }
    int result = 0;
    size_t used = 0;
    while (const dirent *e = readdir(dir.get())) {
        // The text may stand anywhere in the entry's name, not just at its start.
        if (std::strstr(e->d_name, "ipmi") == nullptr) {
            continue;
        }
        char item[XCU_DEVICE_ITEM_LEN];
        const int n = std::snprintf(item, sizeof item, XCU_DEV_DIR "/%s;", e->d_name);
        // A cut item would name no device (and lose its separator).
        if (n < 0 || static_cast<size_t>(n) >= sizeof item) {
            continue;
        }
        // The 1 is for the terminator: with capacity 12 an 11-character item just fits (0 + 11 +
        // 1), and a second one ends the walk with -1, leaving the whole items copied so far and
        // their count.
        if (used + static_cast<size_t>(n) + 1 > static_cast<size_t>(capacity)) {
            result = -1;
            break;
        }
        // Copies the terminator too; the next item starts on top of it, so buf is a complete
        // string after each pass.
        std::memcpy(buf + used, item, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
        ++*count;
    }
    // release() takes the handle away from the unique_ptr, whose deleter would otherwise close the
    // directory a second time.
    if (closedir(dir.release()) != 0) {
        return -1;
    }
    return result;
}
