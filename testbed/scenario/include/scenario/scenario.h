// The scenario of a simulated server: one JSON file describes the nodes, their
// XCUs, the host's view of them, the faults to inject and, for scenario tests,
// the commands to run and what they must print. FORMAT.md documents the file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace xcu::testbed {

// An IPMI request kind, netfn << 8 | cmd, written "3a:64" in the file.
using IpmiKind = uint16_t;
constexpr IpmiKind ipmi_kind(uint8_t netfn, uint8_t cmd) { return IpmiKind(netfn << 8 | cmd); }

struct IpmiFaults {
    bool silent = false;                          // the XCU answers no IPMI request at all
    std::set<IpmiKind> no_answer;                 // requests left unanswered
    std::map<IpmiKind, uint8_t> completion_code;  // requests answered with only this code
};

struct Node {
    int logic_id = 0;
    int partition_id = 0;
    std::string ipmi_device;  // name under /dev ("ipmi0"); empty: the host has no device for it
    std::string nic;          // host NIC of its LAN-over-USB link ("vusb0"); empty: no link
    std::string xcu_addr;     // where the XCU answers on its link
    std::string host_addr;    // what DHCP gives the host side of the link
    std::optional<double> dhcp_delay = 2.0;  // seconds until DHCP answers; none: never
    bool link_up = false;                    // host side holds host_addr from the start
    std::string reported_xcu_addr;           // addresses the XCU reports over IPMI
    std::string reported_host_addr;
    std::array<uint8_t, 8> user_id{};  // in-band user ID
    uint8_t local_info = 1;            // byte 1 of the local node information
    std::string firmware_build = "ZAVX01A-1.00";
    IpmiFaults ipmi;
};

struct Complex {
    bool scalable = false;            // bit 0x20 of the scalability answer
    int max_piece = 58;               // larger counts are answered 0xC9
    std::vector<uint8_t> descriptor;  // the descriptor bytes the XCUs serve
};

// One command of a scenario test and what it must do.
struct Check {
    std::vector<std::string> run;
    std::optional<int> exit_status;
    std::optional<std::string> stdout_text;  // whole standard output
    bool stdout_regex = false;               // stdout_text is an ECMAScript regex
    double timeout = 120.0;                  // real seconds before the command is killed
};

// Expected content of a file after the checks ran; absent: the file must not exist.
struct FileCheck {
    std::optional<std::string> text;
    bool regex = false;
};

struct Scenario {
    std::string description;
    double time_scale = 100.0;  // simulated seconds per real second
    Complex complex;
    std::vector<Node> nodes;
    std::vector<Check> checks;
    std::map<std::string, FileCheck> files;
    nlohmann::json raw;  // the whole file, for sections read by other parts of the testbed
};

// Reads a scenario; throws std::runtime_error naming the file and the fault.
Scenario load_scenario(const std::string &path);
Scenario parse_scenario(const nlohmann::json &doc);

// The complex descriptor built from the nodes (tags 0x01, 0x02, 0x03, one 0xF0 per node).
std::vector<uint8_t> build_complex_descriptor(const std::vector<Node> &nodes);

// The node whose IPMI device has this name ("ipmi0"), or null.
const Node *node_by_device(const Scenario &s, const std::string &device);
// The node behind this host NIC, or null.
const Node *node_by_nic(const Scenario &s, const std::string &nic);

// True inside a simulated host: the launcher sets XCU_SIM_DIR to its folder in
// the host's private /run, which does not exist on the machine outside. Tools
// that run a scenario's commands or write the product's fixed paths refuse to
// run elsewhere.
bool inside_simulated_host();

// Dotted quad to 4 octets; throws on anything else.
std::array<uint8_t, 4> parse_ipv4(const std::string &text);

}  // namespace xcu::testbed
