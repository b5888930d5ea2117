// esxcli network vswitch standard {add, remove, list, uplink add, portgroup add|remove}.
#include <algorithm>

#include "columns.h"
#include "command_error.h"
#include "esxcli.h"
#include "esxcli_options.h"

namespace xcu::testbed::esx {

namespace {

// Commands that share this rule read the name with get() and no has() test. vswitch_list builds
// its own rule with false in the last field and therefore asks has() first.
const OptionRule vswitch_option = {'v', "vswitch-name", true};

std::string usage(const std::string &command) {
    return "Usage: esxcli network vswitch standard " + command + " [cmd options]";
}

// Names end up in listings one per line and in ip's arguments: no control
// characters, and no longer than the hypervisor allows.
void check_name(const std::string &what, const std::string &name, size_t limit) {
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
    // otherwise be negative and fail the 0x20 test.
    bool printable = std::all_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    });
    // The limit is inclusive and counts bytes: with a limit of 31, a name of 31 bytes passes and
    // one of 32 throws.
    if (name.empty() || name.size() > limit || !printable) {
        throw CommandError("Error: Invalid " + what + " name \"" + name + "\": 1 to " +
                           std::to_string(limit) + " printable characters");
    }
}

// The reference points into s.vswitches, so adding or erasing a switch can leave it dangling.
// Callers use it before they change that vector.
VSwitch &existing_switch(State &s, const std::string &name) {
    VSwitch *v = s.find_vswitch(name);
    if (!v) {
        throw CommandError("Error: Unable to find virtual switch " + name);
    }
    return *v;
}

// The first interface on any of the switch's port groups (or on one port group).
const Interface *user_of(const State &s, const VSwitch &v, const std::string &only_portgroup) {
    // Interfaces form the outer loop, so the result follows the order of s.interfaces, not that of
    // the port groups. An empty only_portgroup matches any group of the switch. The pointer goes
    // into s.interfaces and is null when nothing uses the switch.
    for (const Interface &i : s.interfaces) {
        for (const PortGroup &pg : v.portgroups) {
            if (i.portgroup == pg.name && (only_portgroup.empty() || pg.name == only_portgroup)) {
                return &i;
            }
        }
    }
    return nullptr;
}

}  // namespace

Outcome vswitch_add(State &s, const std::vector<std::string> &args) {
    Options o(args, {vswitch_option}, usage("add"));
    const std::string name = o.get("vswitch-name");
    check_name("virtual switch", name, 31);
    // Later lookups go by name and stop at the first match, so a second switch of the same name
    // could never be reached.
    if (s.find_vswitch(name)) {
        throw CommandError("Error: A virtual switch named " + name + " already exists");
    }
    VSwitch v;
    v.name = name;
    s.vswitches.push_back(v);
    // The second field is the changed flag: true makes run() in main.cpp commit the state, which
    // the commands here don't do themselves.
    return {"", true, {}};
}

Outcome vswitch_remove(State &s, const std::vector<std::string> &args) {
    Options o(args, {vswitch_option}, usage("remove"));
    VSwitch &v = existing_switch(s, o.get("vswitch-name"));
    // An interface refers to its port group by name alone. Removing a switch in use would leave
    // the interface naming a group that no switch holds.
    if (const Interface *i = user_of(s, v, "")) {
        throw CommandError("Error: Virtual switch " + v.name + " is in use by interface " +
                           i->name);
    }
    // The lambda reads v.name while v still sits in the vector, which is fine because the search
    // ends before erase() moves anything. After the erase, v must not be used again.
    s.vswitches.erase(std::find_if(s.vswitches.begin(), s.vswitches.end(),
                                   [&](const VSwitch &x) { return x.name == v.name; }));
    return {"", true, {}};
}

Outcome vswitch_list(State &s, const std::vector<std::string> &args) {
    Options o(args, {{'v', "vswitch-name", false}}, usage("list"));
    if (o.has("vswitch-name")) {
        // Called for its exception: without it an unknown name would match nothing in the loop and
        // give an empty listing instead of an error.
        existing_switch(s, o.get("vswitch-name"));
    }
    std::string out;
    for (const VSwitch &v : s.vswitches) {
        if (o.has("vswitch-name") && v.name != o.get("vswitch-name")) {
            continue;
        }
        std::vector<std::string> portgroups;
        for (const PortGroup &pg : v.portgroups) {
            portgroups.push_back(pg.name);
        }
        out += v.name + "\n";
        out += "   Name: " + v.name + "\n";
        out += "   Class: etherswitch\n";
        out += "   Num Ports: 7936\n";
        out += "   Used Ports: " + std::to_string(used_ports(s, v)) + "\n";
        out += "   Configured Ports: " + std::to_string(v.configured_ports) + "\n";
        out += "   MTU: " + std::to_string(v.mtu) + "\n";
        out += "   CDP Status: listen\n";
        out += "   Beacon Enabled: false\n";
        out += "   Beacon Interval: 1\n";
        out += "   Beacon Threshold: 3\n";
        out += "   Beacon Required By:\n";
        out += "   Uplinks: " + join(v.uplinks, ", ") + "\n";
        out += "   Portgroups: " + join(portgroups, ", ") + "\n";
        out += "\n";
    }
    // Nothing was changed, so run() commits only if the state itself is new and not yet saved.
    return {out, false, {}};
}

Outcome uplink_add(State &s, const std::vector<std::string> &args) {
    Options o(args, {{'u', "uplink-name", true}, vswitch_option}, usage("uplink add"));
    VSwitch &v = existing_switch(s, o.get("vswitch-name"));
    const std::string nic = o.get("uplink-name");
    if (!s.find_nic(nic)) {
        throw CommandError("Error: Unable to find NIC " + nic);
    }
    // The search covers all switches, the target included, so a NIC has at most one owner and
    // adding it twice to the same switch fails as well.
    if (const VSwitch *owner = s.switch_of_uplink(nic)) {
        throw CommandError("Error: NIC " + nic + " is already an uplink of virtual switch " +
                           owner->name);
    }
    v.uplinks.push_back(nic);
    return {"", true, {}};
}

Outcome portgroup_add(State &s, const std::vector<std::string> &args) {
    Options o(args, {{'p', "portgroup-name", true}, vswitch_option}, usage("portgroup add"));
    VSwitch &v = existing_switch(s, o.get("vswitch-name"));
    const std::string name = o.get("portgroup-name");
    check_name("port group", name, 59);
    // The name must be unused on all switches, not just on this one, because interfaces and
    // switch_of_portgroup() know a group by its name alone.
    if (s.switch_of_portgroup(name)) {
        throw CommandError("Error: A port group named " + name + " already exists");
    }
    v.portgroups.push_back({name, 0});
    return {"", true, {}};
}

Outcome portgroup_remove(State &s, const std::vector<std::string> &args) {
    Options o(args, {{'p', "portgroup-name", true}, vswitch_option}, usage("portgroup remove"));
    VSwitch &v = existing_switch(s, o.get("vswitch-name"));
    const std::string name = o.get("portgroup-name");
    // The search is limited to the named switch, so a group that exists on another switch is
    // reported as not found here.
    auto pg = std::find_if(v.portgroups.begin(), v.portgroups.end(),
                           [&](const PortGroup &p) { return p.name == name; });
    if (pg == v.portgroups.end()) {
        throw CommandError("Error: Unable to find port group " + name + " on virtual switch " +
                           v.name);
    }
    // The name has matched a group, and portgroup_add() admits no empty name, so it is not taken
    // for user_of()'s "any group" value.
    if (const Interface *i = user_of(s, v, name)) {
        throw CommandError("Error: Port group " + name + " is in use by interface " + i->name);
    }
    // The iterator is still valid because user_of() takes the state as const and nothing has
    // touched the vector since the search.
    v.portgroups.erase(pg);
    return {"", true, {}};
}

}  // namespace xcu::testbed::esx
