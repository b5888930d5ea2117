// What xcuoverview finds about a server: the node mapping file, each node's
// link to its XCU (SLP, the CIM ports, the firmware inventory), and the
// schema importer's state. Gathering only reads: it neither rewrites nor
// deletes the mapping file, writes no port file and raises no flag, so that
// looking at a server does not change what its deliverables do next.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace xcu::overview {

// Readers ask for a re-configuration from this age of the time stamp on.
inline constexpr long kStaleSeconds = 900;

struct MapNode {
    int logic_id = 0;
    std::string node;  // the Node column as written
    std::string ipmi_path;
    std::string nic;
    std::string host_addr;
    std::string xcu_addr;
};

struct MapFile {
    bool present = false;
    std::optional<long> stamp;  // nothing: no time stamp line
    int rows = 0;               // node rows, as the readers count them
    std::vector<MapNode> nodes;
    std::vector<std::string> faults;  // rows a reader would fail on
};

struct PortCheck {
    std::string port;
    std::string scheme;
    bool answered = false;
    bool certificate_refused = false;
    std::string error;  // the client library's message when it did not answer
};

struct Firmware {
    std::string instance_id;
    std::string name;
    std::string version;
};

struct NodeLink {
    std::string credentials;  // "in-band", "fallback" or "none"
    bool slp_answered = false;
    std::string slp_xcu_addr;
    std::string slp_http_port;
    std::string slp_https_port;
    std::vector<PortCheck> ports;
    std::vector<Firmware> firmware;  // from the first port that answered
};

struct SchemaState {
    bool state_file = false;
    std::string state;
    std::string fw_version;
    std::string node_num;
    std::string processing_times;
    bool stage_tree = false;  // a finished tree waits under /tmp/xpt/stage/
    bool registered = false;  // the host CIM server's pass-through registration exists
};

struct Overview {
    std::time_t now = 0;
    MapFile map;
    std::vector<NodeLink> links;  // one per map node
    SchemaState schema;
    std::string trust_store;
    std::vector<std::string> problems;
};

MapFile read_map(const char *path);
NodeLink check_link(const MapNode &node);
SchemaState read_schema_state();

// Everything above, with the problems found.
Overview gather();

void print_text(const Overview &o);
void print_json(const Overview &o);

}  // namespace xcu::overview
