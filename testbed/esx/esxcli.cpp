/*
 * Maps an esxcli command line to the function that carries it out. The leading words form the
 * command path, the rest goes to the handler as options, and the handler's Outcome is passed back
 * unchanged for the caller to print, commit and start answers.
 */
#include "esxcli.h"

#include <functional>

#include "command_error.h"

namespace xcu::testbed::esx {

Outcome run_esxcli(LockedState &locked, const std::vector<std::string> &args,
                   const std::string &state_path) {
    using Handler = std::function<Outcome(const std::vector<std::string> &)>;
    State &s = locked.state();
    // Handlers that may release or request a DHCP address take the LockedState, since they write
    // to the log beside it; the others need only the state.
    const std::vector<std::pair<std::string, Handler>> commands = {
        {"network vswitch standard add", [&](const auto &a) { return vswitch_add(s, a); }},
        {"network vswitch standard remove", [&](const auto &a) { return vswitch_remove(s, a); }},
        {"network vswitch standard list", [&](const auto &a) { return vswitch_list(s, a); }},
        {"network vswitch standard uplink add", [&](const auto &a) { return uplink_add(s, a); }},
        {"network vswitch standard portgroup add",
         [&](const auto &a) { return portgroup_add(s, a); }},
        {"network vswitch standard portgroup remove",
         [&](const auto &a) { return portgroup_remove(s, a); }},
        {"network ip interface add", [&](const auto &a) { return interface_add(s, a); }},
        {"network ip interface remove", [&](const auto &a) { return interface_remove(locked, a); }},
        {"network ip interface list", [&](const auto &a) { return interface_list(s, a); }},
        {"network ip interface ipv4 set",
         [&](const auto &a) { return ipv4_set(locked, a, state_path); }},
        {"network ip interface ipv4 get", [&](const auto &a) { return ipv4_get(s, a); }},
    };

    size_t words = 0;
    std::string path;
    // The path ends at the first empty word or the first one starting with a dash. "network ip
    // interface ipv4 get -i vmk0" gives a path of five words and the options "-i" and "vmk0".
    while (words < args.size() && !args[words].empty() && args[words][0] != '-') {
        path += (words ? " " : "") + args[words];
        ++words;
    }
    const std::vector<std::string> options(args.begin() + long(words), args.end());
    for (const auto &[name, handler] : commands) {
        // The whole path must match, so "network ip interface" alone is reported as unknown.
        if (name == path) {
            return handler(options);
        }
    }
    if (path.empty()) {
        throw CommandError("Usage: esxcli [options] {namespace}+ {cmd} [cmd options]");
    }
    throw CommandError("Error: Unknown command or namespace " + path);
}

}  // namespace xcu::testbed::esx
