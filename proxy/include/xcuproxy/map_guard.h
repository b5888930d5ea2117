// The node mapping file inside one process. Every connection rewrites the
// file's time stamp in place, and the routing reads the file whole: a read
// that meets a rewrite finds the file short and removes it as damaged, and
// two rewrites at once can drop rows. So the library's request threads take
// turns on the file: the routing's read, and each connection with its
// rewrite.
#pragma once

#include <mutex>

#include <CimClientLib/cmci.h>

#include "xcuaccess/xcu_cimom_connect.h"

namespace xcu::proxy {

inline std::mutex &map_file_lock() {
    static std::mutex lock;
    return lock;
}

inline CMCIClient *connect_xcu(const char *xcu_addr, const char *host_addr, const char *ipmi_path) {
    const std::lock_guard<std::mutex> hold(map_file_lock());
    return util_cmciConnect(xcu_addr, host_addr, ipmi_path, nullptr);
}

}  // namespace xcu::proxy
