// xcucheck SCENARIO: runs the scenario's checks in order inside the simulated
// host, then compares its files, and reports every mismatch. Exit status 0
// only when everything passed; 2 when the scenario can't be read.
#include <cstdio>
#include <exception>
#include <iostream>

#include "check_runner.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: xcucheck SCENARIO\n";
        return 2;
    }
    testbed::Scenario s;
    try {
        s = testbed::load_scenario(argv[1]);
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    testbed::Report rep = testbed::check_scenario(s);
    std::cout << rep.text << std::flush;
    return rep.failed == 0 ? 0 : 1;
}
