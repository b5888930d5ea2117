/*
 * Builds the starting State in memory: first the fixed NIC, switch and management interface, then
 * one NIC for each scenario node that names one. LockedState::open() asks for it when the state
 * file is empty and marks the result as unsaved. Order matters, because NIC addresses come from a
 * NIC's position in the list and the interface takes its numbers from the State's counters. A bad
 * scenario ends in a CommandError, and the half-built state is dropped.
 */
#include "initial_state.h"

#include <cmath>
#include <cstdio>

#include "command_error.h"
#include "scenario/scenario.h"

namespace xcu::testbed::esx {

namespace {

std::string nic_mac(int index) {
    char text[18];
    // The last byte is the index plus one, so index 0 gives 02:00:00:00:00:01. The mask keeps it
    // to two digits, which the 18-byte buffer (17 characters and the terminator) relies on. The 02
    // marks a locally administered address.
    std::snprintf(text, sizeof text, "02:00:00:00:00:%02x", (index + 1) & 0xff);
    return text;
}

Interface management_interface(State &s) {
    Interface vmk0;
    vmk0.name = "vmk0";
    vmk0.portgroup = "Management Network";
    // This and the port number below advance counters in the State, so interfaces made later get
    // other values.
    vmk0.mac = next_vmk_mac(s);
    vmk0.port_id = s.next_port_id++;
    vmk0.ipv4 = {AddressType::fixed, "192.0.2.10", "255.255.255.0"};
    return vmk0;
}

}  // namespace

bool valid_device_name(const std::string &name) {
    // "." and ".." consist of allowed characters and would pass the loop below, so they are
    // refused here.
    if (name.empty() || name.size() > 15 || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

State initial_state(const std::string &scenario_path) {
    State s;
    Nic vmnic0;
    vmnic0.name = "vmnic0";
    vmnic0.pci = "0000:02:00.0";
    vmnic0.driver = "ne1000";
    vmnic0.mac = nic_mac(0);
    vmnic0.description = "Simulated Gigabit Ethernet Controller";
    s.nics.push_back(vmnic0);

    VSwitch vswitch0;
    vswitch0.name = "vSwitch0";
    vswitch0.uplinks = {"vmnic0"};
    vswitch0.portgroups = {{"VM Network", 0}, {"Management Network", 0}};
    s.vswitches.push_back(vswitch0);
    s.interfaces.push_back(management_interface(s));

    if (scenario_path.empty()) {
        return s;
    }
    xcu::testbed::Scenario scenario;
    try {
        scenario = xcu::testbed::load_scenario(scenario_path);
    } catch (const std::exception &e) {
        throw CommandError(std::string("cannot read the scenario: ") + e.what());
    }
    for (const xcu::testbed::Node &node : scenario.nodes) {
        if (node.nic.empty()) {
            continue;
        }
        if (!valid_device_name(node.nic)) {
            throw CommandError("scenario: NIC name \"" + node.nic + "\" is not a device name");
        }
        // The fixed NIC is already in the list, so a scenario node that claims vmnic0 is refused
        // too.
        if (s.find_nic(node.nic)) {
            throw CommandError("scenario: NIC " + node.nic + " is named twice");
        }
        // No delay is allowed and means that DHCP never answers. The isfinite test is needed for
        // infinity, which would pass the comparison with 0.
        if (node.dhcp_delay && !(std::isfinite(*node.dhcp_delay) && *node.dhcp_delay >= 0)) {
            throw CommandError("scenario: dhcp_delay of " + node.nic +
                               " must be a number of seconds, 0 or more, or null");
        }
        Nic nic;
        nic.name = node.nic;
        nic.pci = "Pseudo";
        nic.driver = "cdce";
        // The size before push_back is the new NIC's own index: the first scenario NIC gets index
        // 1 and so an address ending in 02.
        nic.mac = nic_mac(int(s.nics.size()));
        nic.description = "USB Ethernet (LAN-over-USB)";
        nic.speed_mbps = 100;
        nic.dhcp = DhcpServer{node.host_addr, node.dhcp_delay};
        s.nics.push_back(nic);
    }
    return s;
}

}  // namespace xcu::testbed::esx
