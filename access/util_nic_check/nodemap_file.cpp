/*
 * Loads the whole node mapping file into a string, in reads of up to 4096 bytes, so that callers
 * can parse one fixed copy. A scope guard closes the descriptor on every way out, errors included.
 */
#include "nodemap_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "xcu/paths.h"

namespace xcu::access {

namespace {

struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

}  // namespace

MapText read_map() {
    const Descriptor file(open(XCU_NODEMAP_PATH, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    while (true) {
        const ssize_t n = read(file.fd, chunk, sizeof chunk);
        // End of file; an empty file therefore gives an empty string, not nullopt.
        if (n == 0) {
            return text;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace xcu::access
