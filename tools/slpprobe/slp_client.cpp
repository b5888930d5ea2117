// slpprobe: runs the controller SLP searches over one host interface and lets
// their callbacks print what the XCU advertises.
//   slpprobe -s address servicetype   service URLs of a type
//   slpprobe -a address serviceurl    attribute list of a service URL
//   slpprobe -test address            the whole discovery of the CIM connection
// The exit status is 0 in every case.
#include <cstdio>
#include <cstring>

#include "xcuaccess/xcu_discovery.h"

namespace {

void usage_find_service() {
    std::printf("slpprobe  -s  ip servicetype \n ");
    std::printf("management-hardware.ZAV:xcu \n");
    std::printf("management-hardware.ZAV:xcu2 \n");
}

void usage_find_attr() { std::printf("slpprobe  -a  ip serviceurl \n "); }

void usage_test() { std::printf("slpprobe  -test  ip \n "); }

// All usages; after an unknown option the -test line has no "ip".
void usage_all(bool unknown_option) {
    usage_find_service();
    usage_find_attr();
    if (unknown_option) {
        std::printf("slpprobe  -test \n ");
    } else {
        usage_test();
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        usage_all(false);
        return 0;
    }
    const char *option = argv[1];
    if (std::strcmp(option, "-s") == 0) {
        if (argc < 4) {
            usage_find_service();
            return 0;
        }
        std::printf("slpprobe provide service type to get service url: %s--%s \n ", argv[2],
                    argv[3]);
        util_find_service(argv[2], argv[3]);
    } else if (std::strcmp(option, "-a") == 0) {
        if (argc < 4) {
            usage_find_attr();
            return 0;
        }
        std::printf("slpprobe provide  service link to get service attribute: %s --%s \n ", argv[2],
                    argv[3]);
        util_find_attr(argv[2], argv[3]);
    } else if (std::strcmp(option, "-test") == 0) {
        if (argc < 3) {
            usage_test();
            return 0;
        }
        std::printf("slpprobe provide  test: %s ", argv[2]);
        char addr[20] = {};
        char http_port[10] = {};
        char https_port[10] = {};
        util_init_slp_discovery(argv[2], addr, sizeof addr, http_port, sizeof http_port,
                                https_port);
    } else {
        usage_all(true);
    }
    return 0;
}
