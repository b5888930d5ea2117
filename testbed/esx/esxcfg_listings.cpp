/*
 * Renders the state as the three esxcfg listings, using the fixed-width rows of fixed_row. Each
 * function reads the state and returns the whole text, without changing or printing anything.
 * Values the state does not hold, such as the link status or the network stack, are constants in
 * the rows.
 */
#include "esxcfg_listings.h"

#include <initializer_list>

#include "columns.h"

namespace xcu::testbed::esx {

namespace {

// Each list has one width fewer than its table has columns, because fixed_row leaves the last
// value unpadded. A new column needs a width here as well as a value in both the header and the
// data row.
const std::initializer_list<size_t> nic_widths = {8, 13, 12, 5, 11, 7, 18, 7};
const std::initializer_list<size_t> vmknic_widths = {11, 40, 10, 40, 16, 16, 18, 8, 10, 8, 20};
const std::initializer_list<size_t> switch_widths = {17, 12, 12, 18, 8};
const std::initializer_list<size_t> portgroup_widths = {22, 9, 12};

}  // namespace

std::string list_nics(const State &state) {
    std::string out = fixed_row(
        {"Name", "PCI", "Driver", "Link", "Speed", "Duplex", "MAC Address", "MTU", "Description"},
        nic_widths);
    for (const Nic &n : state.nics) {
        out += fixed_row({n.name, n.pci, n.driver, "Up", std::to_string(n.speed_mbps) + "Mbps",
                          "Full", n.mac, std::to_string(n.mtu), n.description},
                         nic_widths);
    }
    return out;
}

std::string list_vmknics(const State &state) {
    std::string out = fixed_row(
        {"Interface", "Port Group/DVPort/Opaque Network", "IP Family", "IP Address", "Netmask",
         "Broadcast", "MAC Address", "MTU", "TSO MSS", "Enabled", "Type", "NetStack"},
        vmknic_widths);
    for (const Interface &i : state.interfaces) {
        const std::string mtu = std::to_string(i.mtu);
        // An interface that is still waiting for DHCP, or has no IPv4 set, has an empty address.
        // It is shown with zeros in all three address columns, and broadcast_of is called only
        // when there is an address.
        const bool has_address = !i.ipv4.address.empty();
        const std::string address = has_address ? i.ipv4.address : "0.0.0.0";
        const std::string netmask = has_address ? i.ipv4.netmask : "0.0.0.0";
        const std::string broadcast =
            has_address ? broadcast_of(i.ipv4.address, i.ipv4.netmask) : "0.0.0.0";
        out += fixed_row({i.name, i.portgroup, "IPv4", address, netmask, broadcast, i.mac, mtu,
                          "65535", "true", address_type_name(i.ipv4.type), "defaultTcpipStack"},
                         vmknic_widths);
        // Every interface gets a second row for IPv6, with an address derived from its MAC. The
        // netmask column holds the prefix length 64, and the empty broadcast value still fills its
        // 16 blanks so that the later columns stay in line.
        out += fixed_row({i.name, i.portgroup, "IPv6", link_local_ipv6(i.mac), "64", "", i.mac, mtu,
                          "65535", "true", "STATIC, PREFERRED", "defaultTcpipStack"},
                         vmknic_widths);
    }
    return out;
}

std::string list_vswitches(const State &state) {
    std::string out;
    for (const VSwitch &v : state.vswitches) {
        const std::string uplinks = join(v.uplinks, ",");
        out += fixed_row(
            {"Switch Name", "Num Ports", "Used Ports", "Configured Ports", "MTU", "Uplinks"},
            switch_widths);
        out += fixed_row({v.name, "7936", std::to_string(used_ports(state, v)),
                          std::to_string(v.configured_ports), std::to_string(v.mtu), uplinks},
                         switch_widths);
        out += "\n";
        // The indent is added outside fixed_row, so the widths count from the indented start.
        // Header and data rows need the same two blanks to line up.
        out += "  " +
               fixed_row({"PortGroup Name", "VLAN ID", "Used Ports", "Uplinks"}, portgroup_widths);
        for (const PortGroup &pg : v.portgroups) {
            // A port group has no uplinks of its own here; the row repeats those of its switch.
            out += "  " + fixed_row({pg.name, std::to_string(pg.vlan),
                                     std::to_string(state.interfaces_on(pg.name)), uplinks},
                                    portgroup_widths);
        }
        out += "\n";
    }
    return out;
}

}  // namespace xcu::testbed::esx
