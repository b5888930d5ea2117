// The port file: the port of the XCU's CIM server that answered last, shared
// by every process on the host.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuaccess/xcu_cimom_connect.h"

namespace {

// The first line is read into a 20-byte buffer: at most 19 characters.
constexpr int kLineLen = XCU_TEXT_LEN;

}  // namespace

extern "C" int read_schema(char *port, char *scheme) {
    if (port == nullptr || scheme == nullptr) {
        return 1;
    }
    FILE *f = std::fopen(XCU_PORT_FILE_PATH, "re");
    if (f == nullptr) {
        return 1;
    }
    char line[kLineLen] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) {
        return 1;
    }
    if (std::strncmp(line, "5989", 4) == 0) {
        xcu_strcopy(port, XCU_SCHEMA_PORT_MIN, "5989");
        xcu_strcopy(scheme, XCU_SCHEMA_SCHEME_MIN, "https");
        return 0;
    }
    if (std::strncmp(line, "5988", 4) == 0) {
        xcu_strcopy(port, XCU_SCHEMA_PORT_MIN, "5988");
        xcu_strcopy(scheme, XCU_SCHEMA_SCHEME_MIN, "http");
        return 0;
    }
    return 1;
}

extern "C" int write_schema(const char *port) {
    if (port == nullptr) {
        return 1;
    }
    // O_NOFOLLOW: a link planted in place of the file is not written through.
    const int fd =
        open(XCU_PORT_FILE_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return 1;
    }
    // One write: the port text is short, and concurrent writers don't interleave within it.
    const size_t len = std::strlen(port);
    const ssize_t n = write(fd, port, len);
    close(fd);
    return n == static_cast<ssize_t>(len) ? 0 : 1;
}
