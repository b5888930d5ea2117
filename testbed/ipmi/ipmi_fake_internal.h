// What the two builds of the IPMI fake share beyond the public API.
#pragma once

namespace xcu::testbed::ipmi_fake::detail {

// Preload build only: on the first open() of a path under /dev/, registers the
// devices of the scenario named by XCU_SCENARIO. Re-entrant calls (the loading
// itself opening files) return at once.
void preload_first_use(const char *path);

}  // namespace xcu::testbed::ipmi_fake::detail
