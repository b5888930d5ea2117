// DHCP on the LAN-over-USB links: the node behind a switch's uplink NIC
// answers an interface's request after the scenario's delay.
//
// The answer comes from a detached process (a new session, two process
// levels away from the caller, standard streams on /dev/null) that runs this
// program afresh: it sleeps the delay with nanosleep (the simulated host's
// time interposer shortens it), then, under the state lock, gives the
// interface its address if it still waits for that very request, and puts the
// address on the host side of the link. Every request and answer leaves a line
// in dhcp.log beside the state file.
#pragma once

#include <optional>
#include <string>

#include "model.h"
#include "state_file.h"

namespace xcu::testbed::esx {

struct DhcpRequest {
    std::string state_path;
    std::string interface;
    long request = 0;
};

// Puts the interface on DHCP with no address and a new request number.
// Returns the request whose answer must be started once the state is
// committed and unlocked, or nullopt when nothing will ever answer.
std::optional<DhcpRequest> request_address(LockedState &locked, Interface &interface,
                                           const std::string &state_path);

// Starts the detached process that answers the request. Throws CommandError.
void start_answer(const DhcpRequest &request);

// The detached process: "xcuesx --dhcp-answer STATE INTERFACE REQUEST".
// Returns its exit status.
int answer_main(const std::string &state_path, const std::string &interface,
                const std::string &request);

// Takes a DHCP address the interface holds off its link.
void release_address(LockedState &locked, Interface &interface);

}  // namespace xcu::testbed::esx
