// esxcli network vswitch standard ... and esxcli network ip interface ...
#pragma once

#include <string>
#include <vector>

#include "dhcp.h"
#include "state_file.h"

namespace xcu::testbed::esx {

// What a command leaves to do once it has run on the locked state.
struct Outcome {
    std::string output;                // printed on standard output after the lock is released
    bool changed = false;              // the state must be committed
    std::vector<DhcpRequest> answers;  // to start once the state is committed and unlocked
};

// Runs `esxcli ARGS...`. Throws CommandError with the message to report.
Outcome run_esxcli(LockedState &locked, const std::vector<std::string> &args,
                   const std::string &state_path);

// The command groups, each taking the words after the command path.
Outcome vswitch_add(State &s, const std::vector<std::string> &args);
Outcome vswitch_remove(State &s, const std::vector<std::string> &args);
Outcome vswitch_list(State &s, const std::vector<std::string> &args);
Outcome uplink_add(State &s, const std::vector<std::string> &args);
Outcome portgroup_add(State &s, const std::vector<std::string> &args);
Outcome portgroup_remove(State &s, const std::vector<std::string> &args);
Outcome interface_add(State &s, const std::vector<std::string> &args);
Outcome interface_remove(LockedState &locked, const std::vector<std::string> &args);
Outcome interface_list(State &s, const std::vector<std::string> &args);
Outcome ipv4_set(LockedState &locked, const std::vector<std::string> &args,
                 const std::string &state_path);
Outcome ipv4_get(State &s, const std::vector<std::string> &args);

}  // namespace xcu::testbed::esx
