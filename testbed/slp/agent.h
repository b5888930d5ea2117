// The service agent's answer to one received datagram (RFC 2608 sections 6,
// 7, 8 and 11): what to send back, or nothing, and why.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent_config.h"

namespace xcuslp {

struct Received {
    std::span<const uint8_t> datagram;
    bool multicast = false;            // sent to a multicast or broadcast address
    std::vector<std::string> own_addrs;  // the agent's IPv4 addresses, dotted
};

struct Answer {
    std::optional<std::vector<uint8_t>> reply;
    std::string note;  // one line for the agent's request log
};

Answer answer(const AgentConfig& config, const Received& in);

}  // namespace xcuslp
