// The network a freshly installed host has, plus one LAN-over-USB NIC per
// scenario node with a link.
#pragma once

#include <string>

#include "model.h"

namespace xcu::testbed::esx {

// vmnic0 as uplink of vSwitch0 with "VM Network" and "Management Network",
// vmk0 on "Management Network" at 192.0.2.10/24, then every node's `nic` of
// the scenario at scenario_path in node order (none when the path is empty).
// Throws CommandError when the scenario cannot be used.
State initial_state(const std::string &scenario_path);

// True for a name the host may give a network device: 1 to 15 characters of
// letters, digits, '_', '-' and '.'.
bool valid_device_name(const std::string &name);

}  // namespace xcu::testbed::esx
