// Changes to the host side of the LAN-over-USB links, made with the system's
// `ip` tool. They are only ever made inside the simulated host, whose launcher
// gives it its own network namespace and sets XCU_SIM_DIR; elsewhere the
// simulator keeps addresses in its state only.
#pragma once

#include <string>
#include <vector>

namespace xcu::testbed::esx {

bool links_are_simulated();

// Runs `ip ARGS...` (no shell; output discarded) and returns its exit status,
// or -1 when it could not be run.
int run_ip(const std::vector<std::string> &args);

}  // namespace xcu::testbed::esx
