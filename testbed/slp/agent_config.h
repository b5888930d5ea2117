// What the XCU's SLP service agent advertises and which faults it plays,
// read from its node's "slp" section of the scenario (README.md).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace xcu::testbed::slp_agent {

enum class Malformation {
    kOverrun,    // the URL or attribute-list length runs one byte past the end
    kTruncated,  // the datagram is one byte shorter than its header says
    kTrailing,   // the datagram is one byte longer than its header says
};

struct AgentConfig {
    int generation = 1;
    std::string service_type;  // "service:management-hardware.ZAV:xcu" or "...:xcu2"
    std::string url;           // the advertised service URL
    uint16_t lifetime = 10800;
    std::string attributes;  // attribute list in wire form
    std::string scopes = "DEFAULT";
    std::string lang = "en";
    std::set<uint8_t> no_answer;  // request functions left unanswered
    std::set<uint8_t> malformed;  // reply functions sent malformed
    Malformation malformation = Malformation::kOverrun;
    int ignore_first = 0;  // transmissions of each request left unanswered before it answers
};

// The attribute list of a generation with the given ports (empty: absent), the
// HTTPS attribute first unless http_first.
std::string generation_attributes(int generation, const std::string &https_port,
                                  const std::string &http_port, bool http_first);

// Reads the section; xcu_addr is the node's address on its link. Throws
// std::runtime_error on a field of the wrong kind or value.
AgentConfig parse_agent_config(const nlohmann::json &section, const std::string &xcu_addr);

}  // namespace xcu::testbed::slp_agent
