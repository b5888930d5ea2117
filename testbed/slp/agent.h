// The service agent's answer to one received datagram (RFC 2608 sections 6,
// 7, 8 and 11): what to send back, or nothing, and why.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent_config.h"

namespace xcu::testbed::slp_agent {

struct Received {
    std::span<const uint8_t> datagram;
    bool multicast = false;              // sent to a multicast or broadcast address
    std::vector<std::string> own_addrs;  // the agent's IPv4 addresses, dotted
    std::string sender;                  // dotted address of the sender
    bool stream = false;                 // came over TCP: replies are not cut to a datagram
};

// What the agent remembers between datagrams: how often it saw each request.
struct AgentState {
    std::map<std::pair<std::string, uint16_t>, int> transmissions;  // (sender, XID) -> count
};

struct Answer {
    std::optional<std::vector<uint8_t>> reply;
    std::string note;  // one line for the agent's request log
};

// state, where given, lets the agent ignore the first transmissions of a
// request (faults.ignore_first); without it every transmission is answered.
Answer answer(const AgentConfig &config, const Received &in, AgentState *state = nullptr);

}  // namespace xcu::testbed::slp_agent
