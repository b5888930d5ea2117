// What the simulated hypervisor keeps about its network: physical NICs,
// standard virtual switches with their port groups, and VMkernel interfaces.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace xcu::testbed::esx {

// What DHCP on a NIC's link answers: the node behind the NIC gives `address`
// after `delay` simulated seconds; no delay means it never answers.
struct DhcpServer {
    std::string address;
    std::optional<double> delay;
};

struct Nic {
    std::string name;
    std::string pci;
    std::string driver;
    std::string mac;
    std::string description;
    int speed_mbps = 1000;
    int mtu = 1500;
    std::optional<DhcpServer> dhcp;  // none: no node behind this NIC
};

struct PortGroup {
    std::string name;
    int vlan = 0;
};

struct VSwitch {
    std::string name;
    int mtu = 1500;
    int configured_ports = 128;
    std::vector<std::string> uplinks;
    std::vector<PortGroup> portgroups;
};

enum class AddressType { none, dhcp, fixed };

struct Ipv4 {
    AddressType type = AddressType::none;
    std::string address;  // empty: no address (DHCP pending or type none)
    std::string netmask;
};

struct Interface {
    std::string name;  // vmkN
    std::string portgroup;
    std::string mac;
    int mtu = 1500;
    long port_id = 0;
    Ipv4 ipv4;
    long dhcp_request = 0;   // the DHCP request whose answer this interface waits for
    std::string leased_nic;  // host NIC that really holds the DHCP address, if any
};

struct State {
    std::vector<Nic> nics;
    std::vector<VSwitch> vswitches;
    std::vector<Interface> interfaces;  // kept in the order of their numbers
    long next_request = 1;
    long next_port_id = 33554436;
    int next_mac = 0;

    Nic *find_nic(const std::string &name);
    VSwitch *find_vswitch(const std::string &name);
    Interface *find_interface(const std::string &name);
    // The switch that holds this port group, or null.
    VSwitch *switch_of_portgroup(const std::string &portgroup);
    // The switch that has this NIC as an uplink, or null.
    const VSwitch *switch_of_uplink(const std::string &nic) const;
    int interfaces_on(const std::string &portgroup) const;
    int interfaces_on(const VSwitch &vswitch) const;
};

// Ports a switch has in use: one of its own, two per uplink, one per interface.
int used_ports(const State &state, const VSwitch &vswitch);

// The number N of an interface name "vmkN", or -1 when it is not of that form.
int interface_number(const std::string &name);

// A VMkernel MAC address from the running counter of the state.
std::string next_vmk_mac(State &state);

// The IPv6 link-local address derived from a MAC address (modified EUI-64).
std::string link_local_ipv6(const std::string &mac);

// Dotted-quad broadcast address of address/netmask; "0.0.0.0" when either is empty.
std::string broadcast_of(const std::string &address, const std::string &netmask);

const char *address_type_name(AddressType type);  // "NONE", "DHCP", "STATIC"

void to_json(nlohmann::json &j, const State &s);
void from_json(const nlohmann::json &j, State &s);

}  // namespace xcu::testbed::esx
