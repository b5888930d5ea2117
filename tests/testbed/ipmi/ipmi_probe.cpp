// ipmi_probe PATH NETFN CMD [BYTE...]: one exchange with an IPMI device the way
// the product's transport makes it (submit, one poll of 5000 ms, fetch), all
// numbers in hex. Prints the answer's bytes; exit status 0 answered, 2 open
// failed, 3 submission refused, 4 no answer in time, 5 fetch failed.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipmi_driver.h"

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ipmi_probe PATH NETFN CMD [BYTE...]\n");
        return 1;
    }
    std::vector<uint8_t> data;
    for (int i = 4; i < argc; ++i) {
        data.push_back(uint8_t(std::strtoul(argv[i], nullptr, 16)));
    }
    const int fd = open(argv[1], O_RDWR);
    if (fd < 0) {
        std::printf("open: %s\n", std::strerror(errno));
        return 2;
    }
    const auto netfn = uint8_t(std::strtoul(argv[2], nullptr, 16));
    const auto cmd = uint8_t(std::strtoul(argv[3], nullptr, 16));
    if (int err = xcu::test::submit(fd, netfn, cmd, data); err != 0) {
        std::printf("submit: %s\n", std::strerror(err));
        return 3;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) {
        std::printf("no answer\n");
        return 4;
    }
    auto f = xcu::test::fetch(fd);
    close(fd);
    if (f.rc != 0) {
        std::printf("fetch: %s\n", std::strerror(f.rc));
        return 5;
    }
    std::printf("%02x:%02x", f.recv.msg.netfn, f.recv.msg.cmd);
    for (uint8_t b : f.data) {
        std::printf(" %02x", b);
    }
    std::printf("\n");
    return 0;
}
