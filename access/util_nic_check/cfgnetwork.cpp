// The re-configuration request: raise the flag file and wait for whatever
// answers it to remove it.
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xcu/paths.h"
#include "xcu/private_file.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/nodemap.h"

namespace {

// A stale map: the time stamp is this many seconds old or older.
constexpr long kStaleSeconds = 900;
// The flag is tested up to 26 times, 5 seconds apart: 130 seconds at most.
constexpr int kFlagTests = 26;
constexpr unsigned kFlagPollSeconds = 5;

bool raise_flag() {
    const xcu::PrivateFile flag =
        xcu::open_private_file(XCU_NETWORK_FLAG_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!flag) {
        return false;
    }
    // The flag's presence is the request; its content is a courtesy.
    xcu::write_all(flag.fd(), "0");
    return true;
}

bool flag_exists() {
    struct stat st {};
    return lstat(XCU_NETWORK_FLAG_PATH, &st) == 0;
}

void sleep_whole(unsigned seconds) {
    while (seconds > 0) {
        seconds = sleep(seconds);
    }
}

}  // namespace

extern "C" int cfgnetwork(int mode) {
    if (mode != 1) {
        long stamp = 0;
        if (gettimestamp(&stamp) == 0) {
            const long now = static_cast<long>(time(nullptr));
            xcu_log("cfgnetwork :  time is %ld.%ld.", now, stamp);
            // A time stamp in the future counts as fresh.
            if (now - stamp < kStaleSeconds) {
                return 0;
            }
        }
    }
    xcu_log("cfgnetwork :  need recfg");
    if (!raise_flag()) {
        return -1;
    }
    for (int i = 0; i < kFlagTests; ++i) {
        if (!flag_exists()) {
            return 0;
        }
        sleep_whole(kFlagPollSeconds);
    }
    return -1;
}
