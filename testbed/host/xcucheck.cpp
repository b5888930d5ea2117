// xcucheck SCENARIO: runs the scenario's checks in order inside the simulated
// host, then compares its files, and reports every mismatch. Exit status 0
// only when everything passed; 2 when the scenario can't be read or when it is
// not run inside a simulated host.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>

#include "check_runner.h"

namespace {

constexpr std::string_view kUsage = "usage: xcucheck SCENARIO\n";

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage << "Runs the scenario's checks inside a simulated host, e.g.\n"
                  << "  xcuhost --scenario SCENARIO -- xcucheck SCENARIO\n";
        return 0;
    }
    if (argc != 2) {
        std::cerr << kUsage;
        return 2;
    }
    if (!xcu::testbed::inside_simulated_host()) {
        // Outside, the checks would run their commands on this machine and
        // compare its own files.
        std::cerr << "xcucheck: not inside a simulated host; run it inside xcuhost:\n"
                  << "  xcuhost --scenario " << argv[1] << " -- xcucheck " << argv[1] << "\n";
        return 2;
    }
    xcu::testbed::Scenario s;
    try {
        s = xcu::testbed::load_scenario(argv[1]);
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    xcu::testbed::Report rep = xcu::testbed::check_scenario(s);
    std::cout << rep.text << std::flush;
    return rep.failed == 0 ? 0 : 1;
}
