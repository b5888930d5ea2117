// esxcli network ip interface {add, remove, list, ipv4 set, ipv4 get}.
#include <algorithm>

#include "columns.h"
#include "command_error.h"
#include "esxcli.h"
#include "esxcli_options.h"
#include "scenario/scenario.h"

namespace xcu::testbed::esx {

namespace {

const OptionRule interface_option = {'i', "interface-name", true};

std::string usage(const std::string &command) {
    return "Usage: esxcli network ip interface " + command + " [cmd options]";
}

// The reference leads into the state itself, so changes through it are what gets committed. It
// must not be used after the interface has been erased.
Interface &existing_interface(State &s, const std::string &name) {
    Interface *i = s.find_interface(name);
    if (!i) {
        throw CommandError("Error: Unable to find interface " + name);
    }
    return *i;
}

// Parsing serves only as a check: the text is returned as it was typed, and a parser exception
// becomes a CommandError that names the faulty field.
std::string checked_ipv4(const std::string &what, const std::string &text) {
    try {
        xcu::testbed::parse_ipv4(text);
    } catch (const std::exception &) {
        throw CommandError("Error: Invalid IPv4 " + what + " \"" + text + "\"");
    }
    return text;
}

std::string checked_netmask(const std::string &text) {
    checked_ipv4("netmask", text);
    auto m = xcu::testbed::parse_ipv4(text);
    // Each octet is widened before the shift, because 255 shifted left by 24 does not fit a signed
    // int.
    uint32_t bits = uint32_t(m[0]) << 24 | uint32_t(m[1]) << 16 | uint32_t(m[2]) << 8 | m[3];
    if ((~bits & (~bits + 1)) != 0) {  // the zeros must all follow the ones
        throw CommandError("Error: Invalid IPv4 netmask \"" + text + "\"");
    }
    return text;
}

// Gaps are filled first: with vmk0 and vmk2 present the result is 1. The loop ends because the
// list of interfaces is finite.
int lowest_free_number(const State &s) {
    for (int n = 0;; ++n) {
        std::string name = "vmk" + std::to_string(n);
        if (std::none_of(s.interfaces.begin(), s.interfaces.end(),
                         [&](const Interface &i) { return i.name == name; })) {
            return n;
        }
    }
}

}  // namespace

// Every check comes before the MAC address and port number are taken, so a refused command uses up
// neither. The new interface is built aside and enters the state only with the insert.
Outcome interface_add(State &s, const std::vector<std::string> &args) {
    Options o(args, {{'p', "portgroup-name", true}, {'i', "interface-name", false}}, usage("add"));
    const std::string portgroup = o.get("portgroup-name");
    if (!s.switch_of_portgroup(portgroup)) {
        throw CommandError("Error: Unable to find port group " + portgroup);
    }
    Interface i;
    if (o.has("interface-name")) {
        i.name = o.get("interface-name");
        if (interface_number(i.name) < 0) {
            throw CommandError("Error: Invalid interface name \"" + i.name + "\"");
        }
        if (s.find_interface(i.name)) {
            throw CommandError("Error: Interface " + i.name + " already exists");
        }
    } else {
        i.name = "vmk" + std::to_string(lowest_free_number(s));
    }
    i.portgroup = portgroup;
    i.mac = next_vmk_mac(s);
    i.port_id = s.next_port_id++;
    // Keeps the list ordered by interface number, the order in which the listings walk it. vmk1
    // goes in front of vmk2, and the highest number goes to the end. The numbers are compared, not
    // the names, so vmk10 follows vmk9.
    auto at = std::find_if(s.interfaces.begin(), s.interfaces.end(), [&](const Interface &x) {
        return interface_number(x.name) > interface_number(i.name);
    });
    s.interfaces.insert(at, i);
    return {"", true, {}};
}

Outcome interface_remove(LockedState &locked, const std::vector<std::string> &args) {
    Options o(args, {interface_option}, usage("remove"));
    State &s = locked.state();
    Interface &i = existing_interface(s, o.get("interface-name"));
    // Has to happen before the erase, since the leased address and NIC are stored in the interface
    // and would be lost with it.
    release_address(locked, i);
    const std::string name = i.name;
    s.interfaces.erase(std::find_if(s.interfaces.begin(), s.interfaces.end(),
                                    [&](const Interface &x) { return x.name == name; }));
    return {"", true, {}};
}

Outcome interface_list(State &s, const std::vector<std::string> &args) {
    // With an empty rule list, Options refuses any argument at all.
    Options o(args, {}, usage("list"));
    std::string out;
    for (const Interface &i : s.interfaces) {
        const VSwitch *v = s.switch_of_portgroup(i.portgroup);
        out += i.name + "\n";
        out += "   Name: " + i.name + "\n";
        out += "   MAC Address: " + i.mac + "\n";
        out += "   Enabled: true\n";
        // The port group may belong to no switch; the Portset value is then left blank.
        out += "   Portset: " + (v ? v->name : std::string()) + "\n";
        out += "   Portgroup: " + i.portgroup + "\n";
        out += "   Netstack Instance: defaultTcpipStack\n";
        out += "   VDS Name: N/A\n";
        out += "   VDS UUID: N/A\n";
        out += "   VDS Port: N/A\n";
        out += "   VDS Connection: -1\n";
        out += "   Opaque Network ID: N/A\n";
        out += "   Opaque Network Type: N/A\n";
        out += "   External ID: N/A\n";
        out += "   MTU: " + std::to_string(i.mtu) + "\n";
        out += "   TSO MSS: 65535\n";
        out += "   Port ID: " + std::to_string(i.port_id) + "\n";
        out += "\n";
    }
    return {out, false, {}};
}

// Moves an interface between static, none and DHCP. The option checks of each type run before
// release_address, so a rejected command leaves the current address and lease alone. A switch away
// from DHCP also stops an answer that is still asleep: it finds the type changed and drops itself.
Outcome ipv4_set(LockedState &locked, const std::vector<std::string> &args,
                 const std::string &state_path) {
    Options o(
        args,
        {interface_option, {'t', "type", true}, {'I', "ipv4", false}, {'N', "netmask", false}},
        usage("ipv4 set"));
    State &s = locked.state();
    Interface &i = existing_interface(s, o.get("interface-name"));
    const std::string type = o.get("type");
    const bool addressed = o.has("ipv4") || o.has("netmask");
    Outcome done{"", true, {}};
    if (type == "static") {
        if (!o.has("ipv4") || !o.has("netmask")) {
            throw CommandError("Error: A static configuration needs -I|--ipv4 and -N|--netmask");
        }
        // Both values are checked here, address first, while the old configuration is still in
        // place. Checking after the release would cost the interface its lease over a mistyped
        // netmask.
        Ipv4 fixed{AddressType::fixed, checked_ipv4("address", o.get("ipv4")),
                   checked_netmask(o.get("netmask"))};
        release_address(locked, i);
        i.ipv4 = fixed;
        i.dhcp_request = 0;
    } else if (type == "none" || type == "dhcp") {
        if (addressed) {
            throw CommandError("Error: -I|--ipv4 and -N|--netmask only go with --type static");
        }
        if (type == "none") {
            release_address(locked, i);
            i.ipv4 = {AddressType::none, "", ""};
            i.dhcp_request = 0;
        } else if (i.ipv4.type != AddressType::dhcp) {  // on DHCP already: keep what it has
            if (auto request = request_address(locked, i, state_path)) {
                // The answer is only queued here. Its process opens the state file on its own, and
                // if it started before the commit it would not find its request there and would
                // drop it.
                done.answers.push_back(*request);
            }
        }
    } else {
        throw CommandError("Error: Invalid value \"" + type +
                           "\" for -t|--type: use dhcp, none or static\n\n" + usage("ipv4 set"));
    }
    return done;
}

Outcome ipv4_get(State &s, const std::vector<std::string> &args) {
    Options o(args, {{'i', "interface-name", false}}, usage("ipv4 get"));
    if (o.has("interface-name")) {
        // Called only for its exception: an unknown name is an error, where the filter below would
        // give an empty table.
        existing_interface(s, o.get("interface-name"));
    }
    std::vector<std::vector<std::string>> rows;
    for (const Interface &i : s.interfaces) {
        if (o.has("interface-name") && i.name != o.get("interface-name")) {
            continue;
        }
        // An interface whose DHCP answer has not come yet has an empty address, so it is listed as
        // DHCP with zeros for address and netmask.
        const bool has_address = !i.ipv4.address.empty();
        rows.push_back({i.name, has_address ? i.ipv4.address : "0.0.0.0",
                        has_address ? i.ipv4.netmask : "0.0.0.0",
                        broadcast_of(i.ipv4.address, i.ipv4.netmask),
                        address_type_name(i.ipv4.type), "0.0.0.0", "false"});
    }
    return {esxcli_table({{"Name"},
                          {"IPv4 Address"},
                          {"IPv4 Netmask"},
                          {"IPv4 Broadcast"},
                          {"Address Type"},
                          {"Gateway"},
                          {"DHCP DNS", true}},
                         rows),
            false,
            {}};
}

}  // namespace xcu::testbed::esx
