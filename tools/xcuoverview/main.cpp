// xcuoverview: one look at a whole server for service staff.
//   xcuoverview [--json]
// For every node of the node mapping file: its IPMI device, logic ID, NIC,
// host and XCU addresses, whether the link answers (SLP, each CIM port with
// its scheme, HTTPS with the certificate checked), the XCU's firmware
// versions; the age of the mapping file and the schema importer's state;
// then one line per problem. Exit status: 0 all healthy, 1 something needs
// attention, 2 a bad command line.
#include <cstdio>
#include <cstring>

#include "overview.h"
#include "xcu/c_guard.h"

namespace {

constexpr int kAttention = 1;
constexpr int kUsage = 2;

int run(int argc, char **argv) {
    const bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
    if (argc > 2 || (argc == 2 && !json)) {
        std::fprintf(stderr, "usage: xcuoverview [--json]\n");
        return kUsage;
    }
    const xcu::overview::Overview o = xcu::overview::gather();
    if (json) {
        xcu::overview::print_json(o);
    } else {
        xcu::overview::print_text(o);
    }
    return o.problems.empty() ? 0 : kAttention;
}

}  // namespace

int main(int argc, char **argv) {
    return xcu::c_guard(kAttention, [&] { return run(argc, argv); });
}
