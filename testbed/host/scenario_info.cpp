// xcuscenario-info FILE: checks a scenario and prints what the launcher of the
// simulated host needs of it, in a form a shell reads with `read`:
//
//   time_scale SCALE
//   node INDEX IPMI_DEVICE NIC XCU_ADDR HOST_ADDR LINK_UP
//
// one node line per entry of "nodes", "-" for an empty field, LINK_UP 0 or 1.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "scenario/scenario.h"

namespace {

std::string field(const std::string &s) { return s.empty() ? "-" : s; }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: xcuscenario-info SCENARIO\n";
        return 2;
    }
    try {
        const xcu::testbed::Scenario s = xcu::testbed::load_scenario(argv[1]);
        std::cout << "time_scale " << s.time_scale << "\n";
        for (size_t i = 0; i < s.nodes.size(); ++i) {
            const xcu::testbed::Node &n = s.nodes[i];
            std::cout << "node " << i << " " << field(n.ipmi_device) << " " << field(n.nic) << " "
                      << n.xcu_addr << " " << n.host_addr << " " << (n.link_up ? 1 : 0) << "\n";
        }
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
