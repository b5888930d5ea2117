/*
 * Answers questions about a State, derives the numbers and addresses shown for it, and turns it
 * into JSON and back. Objects refer to each other by name, so the lookups scan the vectors and
 * return a pointer to the first match or null. nlohmann::json finds to_json() and from_json() by
 * their names, and they hand each element to a writer or reader helper. Writer and reader must
 * agree on the keys, because the readers use at(), which throws when a key is absent.
 */
#include "model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "scenario/scenario.h"

namespace xcu::testbed::esx {

using nlohmann::json;

// The pointer goes into the vector, as with the other lookups here, so it is good only until an
// element is added or removed.
Nic *State::find_nic(const std::string &name) {
    auto it = std::find_if(nics.begin(), nics.end(), [&](const Nic &n) { return n.name == name; });
    return it == nics.end() ? nullptr : &*it;
}

VSwitch *State::find_vswitch(const std::string &name) {
    auto it = std::find_if(vswitches.begin(), vswitches.end(),
                           [&](const VSwitch &v) { return v.name == name; });
    return it == vswitches.end() ? nullptr : &*it;
}

Interface *State::find_interface(const std::string &name) {
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const Interface &i) { return i.name == name; });
    return it == interfaces.end() ? nullptr : &*it;
}

// This is the way from an interface to its switch, as an interface stores only the name of its
// port group.
VSwitch *State::switch_of_portgroup(const std::string &portgroup) {
    for (VSwitch &v : vswitches) {
        for (const PortGroup &pg : v.portgroups) {
            if (pg.name == portgroup) {
                return &v;
            }
        }
    }
    return nullptr;
}

const VSwitch *State::switch_of_uplink(const std::string &nic) const {
    for (const VSwitch &v : vswitches) {
        if (std::find(v.uplinks.begin(), v.uplinks.end(), nic) != v.uplinks.end()) {
            return &v;
        }
    }
    return nullptr;
}

int State::interfaces_on(const std::string &portgroup) const {
    return int(std::count_if(interfaces.begin(), interfaces.end(),
                             [&](const Interface &i) { return i.portgroup == portgroup; }));
}

// Adding up the groups counts no interface twice, because an interface names one group and
// portgroup_add() keeps group names unique.
int State::interfaces_on(const VSwitch &vswitch) const {
    int n = 0;
    for (const PortGroup &pg : vswitch.portgroups) {
        n += interfaces_on(pg.name);
    }
    return n;
}

int used_ports(const State &state, const VSwitch &vswitch) {
    // The fresh vSwitch0, with one uplink and vmk0 on one of its groups, uses 1 + 2 * 1 + 1 = 4
    // ports.
    return 1 + 2 * int(vswitch.uplinks.size()) + state.interfaces_on(vswitch);
}

int interface_number(const std::string &name) {
    // The length test comes first so that name[3] exists. It allows "vmk0" up to "vmk9999". A
    // leading zero is refused, so "vmk01" is not a second spelling of "vmk1", while "vmk0" itself
    // passes.
    if (name.size() < 4 || name.size() > 7 || name.compare(0, 3, "vmk") != 0 ||
        (name[3] == '0' && name.size() > 4)) {
        return -1;
    }
    int n = 0;
    // from_chars stops at the first character it cannot use: "vmk1a" would give 1, so the test
    // below also demands that the whole name was read.
    auto [p, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), n);
    if (ec != std::errc() || p != name.data() + name.size()) {
        return -1;
    }
    return n;
}

std::string next_vmk_mac(State &state) {
    // Taking a number advances the counter in the State, so the caller has to get the state saved
    // or the same address is handed out again.
    int n = state.next_mac++;
    char text[18];
    // The low 20 bits of the counter fill the end of the address: 0 gives 00:50:56:60:00:00 and
    // 0x12345 gives 00:50:56:61:23:45. After 1048576 addresses they repeat.
    std::snprintf(text, sizeof text, "00:50:56:%02x:%02x:%02x", 0x60 | ((n >> 16) & 0x0f),
                  (n >> 8) & 0xff, n & 0xff);
    return text;
}

std::string link_local_ipv6(const std::string &mac) {
    unsigned b[6] = {};
    // Text that does not yield six hex bytes gives the bare prefix instead of an error.
    if (std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5]) != 6) {
        return "fe80::";
    }
    char text[40];
    // Flips the universal/local bit of the first byte and puts ff:fe in the middle. For
    // 00:50:56:60:00:00 the groups are 0250, 56ff, fe60 and 0000, printed without leading zeros as
    // fe80::250:56ff:fe60:0.
    std::snprintf(text, sizeof text, "fe80::%x:%x:%x:%x", (b[0] ^ 0x02) << 8 | b[1],
                  b[2] << 8 | 0xff, 0xfe00 | b[3], b[4] << 8 | b[5]);
    return text;
}

std::string broadcast_of(const std::string &address, const std::string &netmask) {
    if (address.empty() || netmask.empty()) {
        return "0.0.0.0";
    }
    auto a = xcu::testbed::parse_ipv4(address);
    auto m = xcu::testbed::parse_ipv4(netmask);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(a[0] | uint8_t(~m[0])),
                  unsigned(a[1] | uint8_t(~m[1])), unsigned(a[2] | uint8_t(~m[2])),
                  unsigned(a[3] | uint8_t(~m[3])));
    return text;
}

const char *address_type_name(AddressType type) {
    switch (type) {
        case AddressType::none:
            return "NONE";
        case AddressType::dhcp:
            return "DHCP";
        case AddressType::fixed:
            return "STATIC";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about a new enumerator that is not handled.
    return "NONE";
}

namespace {

// These are the words stored in the state file, kept apart from the upper-case names for display.
// They must match type_from_key(), and changing one makes existing state files unreadable.
const char *type_key(AddressType t) {
    switch (t) {
        case AddressType::none:
            return "none";
        case AddressType::dhcp:
            return "dhcp";
        case AddressType::fixed:
            return "static";
    }
    return "none";
}

AddressType type_from_key(const std::string &key) {
    if (key == "dhcp") {
        return AddressType::dhcp;
    }
    if (key == "static") {
        return AddressType::fixed;
    }
    if (key == "none") {
        return AddressType::none;
    }
    // An unknown word is an error and does not fall back to none; LockedState::open() reports it
    // as a damaged state file.
    throw std::runtime_error("unknown address type \"" + key + "\"");
}

json nic_json(const Nic &n) {
    json j = {{"name", n.name},
              {"pci", n.pci},
              {"driver", n.driver},
              {"mac", n.mac},
              {"description", n.description},
              {"speed_mbps", n.speed_mbps},
              {"mtu", n.mtu}};
    // There are two kinds of absence: a null "dhcp" means no node behind the NIC, a null "delay"
    // inside it a node that never answers. Both keys are written even then, because nic_from()
    // requires them.
    if (n.dhcp) {
        j["dhcp"] = {{"address", n.dhcp->address},
                     {"delay", n.dhcp->delay ? json(*n.dhcp->delay) : json(nullptr)}};
    } else {
        j["dhcp"] = nullptr;
    }
    return j;
}

Nic nic_from(const json &j) {
    Nic n;
    n.name = j.at("name").get<std::string>();
    n.pci = j.at("pci").get<std::string>();
    n.driver = j.at("driver").get<std::string>();
    n.mac = j.at("mac").get<std::string>();
    n.description = j.at("description").get<std::string>();
    n.speed_mbps = j.at("speed_mbps").get<int>();
    n.mtu = j.at("mtu").get<int>();
    const json &d = j.at("dhcp");
    if (!d.is_null()) {
        DhcpServer s;
        s.address = d.at("address").get<std::string>();
        // A null delay leaves the optional empty, which is not the same as a delay of 0.
        if (!d.at("delay").is_null()) {
            s.delay = d.at("delay").get<double>();
        }
        n.dhcp = s;
    }
    return n;
}

json vswitch_json(const VSwitch &v) {
    json pgs = json::array();
    for (const PortGroup &pg : v.portgroups) {
        pgs.push_back({{"name", pg.name}, {"vlan", pg.vlan}});
    }
    return {{"name", v.name},
            {"mtu", v.mtu},
            {"configured_ports", v.configured_ports},
            {"uplinks", v.uplinks},
            {"portgroups", pgs}};
}

VSwitch vswitch_from(const json &j) {
    VSwitch v;
    v.name = j.at("name").get<std::string>();
    v.mtu = j.at("mtu").get<int>();
    v.configured_ports = j.at("configured_ports").get<int>();
    v.uplinks = j.at("uplinks").get<std::vector<std::string>>();
    for (const json &pg : j.at("portgroups")) {
        v.portgroups.push_back({pg.at("name").get<std::string>(), pg.at("vlan").get<int>()});
    }
    return v;
}

// The DHCP request number and the leased NIC are stored as well, so a pending request or a held
// address outlasts the process that set it.
json interface_json(const Interface &i) {
    return {{"name", i.name},
            {"portgroup", i.portgroup},
            {"mac", i.mac},
            {"mtu", i.mtu},
            {"port_id", i.port_id},
            {"ipv4",
             {{"type", type_key(i.ipv4.type)},
              {"address", i.ipv4.address},
              {"netmask", i.ipv4.netmask}}},
            {"dhcp_request", i.dhcp_request},
            {"leased_nic", i.leased_nic}};
}

Interface interface_from(const json &j) {
    Interface i;
    i.name = j.at("name").get<std::string>();
    i.portgroup = j.at("portgroup").get<std::string>();
    i.mac = j.at("mac").get<std::string>();
    i.mtu = j.at("mtu").get<int>();
    i.port_id = j.at("port_id").get<long>();
    const json &v4 = j.at("ipv4");
    i.ipv4.type = type_from_key(v4.at("type").get<std::string>());
    i.ipv4.address = v4.at("address").get<std::string>();
    i.ipv4.netmask = v4.at("netmask").get<std::string>();
    i.dhcp_request = j.at("dhcp_request").get<long>();
    i.leased_nic = j.at("leased_nic").get<std::string>();
    return i;
}

}  // namespace

void to_json(json &j, const State &s) {
    j = json::object();
    // Each list is created before its loop, so an empty one is written as [] and its key is still
    // there for at() in from_json().
    j["nics"] = json::array();
    for (const Nic &n : s.nics) {
        j["nics"].push_back(nic_json(n));
    }
    j["vswitches"] = json::array();
    for (const VSwitch &v : s.vswitches) {
        j["vswitches"].push_back(vswitch_json(v));
    }
    j["interfaces"] = json::array();
    for (const Interface &i : s.interfaces) {
        j["interfaces"].push_back(interface_json(i));
    }
    // The counters are saved with the lists, so a later command does not hand out numbers already
    // used, even those of removed objects.
    j["next_request"] = s.next_request;
    j["next_port_id"] = s.next_port_id;
    j["next_mac"] = s.next_mac;
}

void from_json(const json &j, State &s) {
    // The loops below append, so anything the target held before has to go first.
    s = State{};
    for (const json &n : j.at("nics")) {
        s.nics.push_back(nic_from(n));
    }
    for (const json &v : j.at("vswitches")) {
        s.vswitches.push_back(vswitch_from(v));
    }
    for (const json &i : j.at("interfaces")) {
        s.interfaces.push_back(interface_from(i));
    }
    s.next_request = j.at("next_request").get<long>();
    s.next_port_id = j.at("next_port_id").get<long>();
    s.next_mac = j.at("next_mac").get<int>();
}

}  // namespace xcu::testbed::esx
