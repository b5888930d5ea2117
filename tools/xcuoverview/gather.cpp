#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include "overview.h"
#include "xcu/nodemap_format.h"
#include "xcu/paths.h"
#include "xcu/settings_file.h"
#include "xcuaccess/limits.h"

namespace xcu::overview {

namespace {

// The mapping file and the importer's state file are a few hundred bytes;
// anything far larger is not one and is read only this far.
constexpr std::streamsize kReadMax = 64 * 1024;

std::optional<std::string> read_text(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(kReadMax), '\0');
    in.read(text.data(), kReadMax);
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

bool exists(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

std::string value_or_empty(std::optional<std::string_view> v) {
    return v ? std::string(*v) : std::string();
}

// A line KEY = "VALUE" of the importer's state file: the value, when the
// line is the key's.
std::optional<std::string_view> state_value(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) {
        return std::nullopt;
    }
    line.remove_prefix(key.size());
    const size_t open = line.find('"');
    if (open == std::string_view::npos ||
        line.substr(0, open).find_first_not_of(" =") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(open + 1);
    return rest.substr(0, rest.find('"'));
}

void add_map_problems(const Overview &o, std::vector<std::string> &problems) {
    const MapFile &m = o.map;
    if (!m.present) {
        problems.push_back("no mapping file " XCU_NODEMAP_PATH
                           ": run XCUNTService -dhcp and -update");
        return;
    }
    if (!m.stamp) {
        problems.push_back("mapping file " XCU_NODEMAP_PATH " has no time stamp line");
    } else if (*m.stamp == 0) {
        problems.push_back("stale map: its time stamp is 0, a re-configuration was asked for");
    } else if (o.now - *m.stamp >= kStaleSeconds) {
        problems.push_back("stale map: its time stamp is " + std::to_string(o.now - *m.stamp) +
                           " s old (readers re-configure from " + std::to_string(kStaleSeconds) +
                           " s)");
    }
    if (m.rows <= 0) {
        problems.push_back("mapping file " XCU_NODEMAP_PATH " lists no node");
    }
    for (const std::string &fault : m.faults) {
        problems.push_back("mapping file: " + fault);
    }
}

void add_link_problems(const MapNode &n, const NodeLink &l, const std::string &trust_store,
                       std::vector<std::string> &problems) {
    const std::string node = "node " + std::to_string(n.logic_id) + ": ";
    const bool any_port =
        std::any_of(l.ports.begin(), l.ports.end(), [](const PortCheck &p) { return p.answered; });
    if (!any_port && !l.slp_answered) {
        problems.push_back(node + "XCU silent at " + n.xcu_addr +
                           " (no SLP answer, no CIM port answers)");
        return;
    }
    if (!l.slp_answered) {
        problems.push_back(node + "no SLP answer over " + n.host_addr);
    } else if (l.slp_xcu_addr != n.xcu_addr) {
        problems.push_back(node + "SLP names the XCU " + l.slp_xcu_addr + ", the map " +
                           n.xcu_addr);
    }
    for (const PortCheck &p : l.ports) {
        if (p.certificate_refused) {
            problems.push_back(node + "certificate refused on " + p.scheme + " port " + p.port +
                               " (trust store " + trust_store + "): " + p.error);
        }
    }
    if (!any_port) {
        problems.push_back(node + "no CIM port answers at " + n.xcu_addr);
    }
    if (l.credentials == "none") {
        problems.push_back(node + "no credentials: the IPMI request failed and no fallback is set");
    }
}

void add_schema_problems(const Overview &o, std::vector<std::string> &problems) {
    const SchemaState &s = o.schema;
    if (!s.state_file) {
        problems.push_back("schema not staged: no state file " XCU_SCHEMA_STATE_PATH);
        return;
    }
    if (s.fw_version.empty()) {
        problems.push_back("schema not staged: no import has finished (state \"" + s.state + "\")");
        return;
    }
    if (o.map.present && o.map.rows > 0 && s.node_num != std::to_string(o.map.rows)) {
        problems.push_back("schema staged for " + s.node_num + " nodes, the map lists " +
                           std::to_string(o.map.rows));
    }
}

}  // namespace

MapFile read_map(const char *path) {
    MapFile m;
    const auto text = read_text(path);
    if (!text) {
        return m;
    }
    m.present = true;
    m.stamp = nodemap::stamp_of(*text);
    m.rows = nodemap::row_count(*text);
    const int rows = std::min(m.rows, XCU_MAX_NODES);
    constexpr size_t kValueMax = XCU_TEXT_LEN - 1;
    for (int id = 0; id < rows; ++id) {
        const auto xcu = nodemap::value_of(*text, id, nodemap::kXcuIpIndex, kValueMax);
        const auto dev = nodemap::value_of(*text, id, nodemap::IPMIIndex, kValueMax);
        if (!xcu || !dev) {
            m.faults.push_back("no row of logic ID " + std::to_string(id) +
                               " with an XCU address and a device path");
            continue;
        }
        MapNode n;
        n.logic_id = id;
        n.xcu_addr = *xcu;
        n.ipmi_path = *dev;
        n.nic = value_or_empty(nodemap::value_of(*text, id, 3, kValueMax));
        n.host_addr =
            value_or_empty(nodemap::value_of(*text, id, nodemap::kEsxiIpIndex, kValueMax));
        m.nodes.push_back(std::move(n));
    }
    return m;
}

SchemaState read_schema_state() {
    SchemaState s;
    s.stage_tree = exists(XCU_XPT_STAGE_DIR);
    s.registered = exists(XCU_PASSTHRU_REGISTRATION_PATH);
    const auto text = read_text(XCU_SCHEMA_STATE_PATH);
    if (!text) {
        return s;
    }
    s.state_file = true;
    const std::pair<std::string_view, std::string *> keys[] = {
        {"SCHEMA_STATE", &s.state},
        {"FW_VERSION", &s.fw_version},
        {"XCU_NODE_NUM", &s.node_num},
        {"PROCESSING_TIMES", &s.processing_times},
    };
    std::string_view rest = *text;
    while (const auto line = nodemap::next_line(rest)) {
        for (const auto &[key, value] : keys) {
            if (const auto v = state_value(nodemap::strip_line_end(*line), key)) {
                *value = *v;
            }
        }
    }
    return s;
}

Overview gather() {
    Overview o;
    o.now = std::time(nullptr);
    o.trust_store = read_settings().trust_store;
    o.map = read_map(XCU_NODEMAP_PATH);
    o.schema = read_schema_state();
    add_map_problems(o, o.problems);
    for (const MapNode &n : o.map.nodes) {
        o.links.push_back(check_link(n));
        add_link_problems(n, o.links.back(), o.trust_store, o.problems);
    }
    add_schema_problems(o, o.problems);
    return o;
}

}  // namespace xcu::overview
