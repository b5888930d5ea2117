// The overview for people (a table, then one line per problem) and for
// scripts (one JSON document). No password is ever part of either: the
// credentials show only where they came from.
#include <cstdio>
#include <string>

#include "overview.h"
#include "xcu/json_text.h"
#include "xcu/paths.h"

namespace xcu::overview {

namespace {

std::string ports_text(const NodeLink &l) {
    std::string text;
    for (const PortCheck &p : l.ports) {
        text += (text.empty() ? "" : ", ") + p.scheme + ":" + p.port + " " +
                (p.answered ? "ok" : (p.certificate_refused ? "certificate refused" : "no"));
    }
    return text;
}

std::string map_text(const MapFile &m, std::time_t now) {
    if (!m.present) {
        return "missing";
    }
    if (!m.stamp) {
        return "no time stamp";
    }
    return "time stamp " + std::to_string(*m.stamp) + ", " + std::to_string(now - *m.stamp) +
           " s old";
}

std::string schema_text(const SchemaState &s) {
    if (!s.state_file) {
        return "no state file";
    }
    return "state \"" + s.state + "\", firmware \"" + s.fw_version + "\", " +
           (s.node_num.empty() ? "no" : s.node_num) + " nodes staged, stage tree " +
           (s.stage_tree ? "waiting" : "absent") + ", " +
           (s.registered ? "registered" : "not registered") + " in the host CIM server";
}

std::string json_bool(bool b) { return b ? "true" : "false"; }

std::string json_link(const MapNode &n, const NodeLink &l) {
    std::string out = "{\"logic_id\": " + std::to_string(n.logic_id);
    out += ", \"ipmi_device\": " + json_string(n.ipmi_path);
    out += ", \"nic\": " + json_string(n.nic);
    out += ", \"host_addr\": " + json_string(n.host_addr);
    out += ", \"xcu_addr\": " + json_string(n.xcu_addr);
    out += ", \"credentials\": " + json_string(l.credentials);
    out += ", \"slp\": {\"answered\": " + json_bool(l.slp_answered) +
           ", \"xcu_addr\": " + json_string(l.slp_xcu_addr) +
           ", \"http_port\": " + json_string(l.slp_http_port) +
           ", \"https_port\": " + json_string(l.slp_https_port) + "}";
    out += ", \"cim\": [";
    for (size_t i = 0; i < l.ports.size(); ++i) {
        const PortCheck &p = l.ports[i];
        out += (i ? ", " : "") + std::string("{\"port\": ") + json_string(p.port) +
               ", \"scheme\": " + json_string(p.scheme) +
               ", \"certificate_check\": " + json_bool(p.scheme == "https") +
               ", \"answered\": " + json_bool(p.answered) +
               ", \"certificate_refused\": " + json_bool(p.certificate_refused) +
               ", \"error\": " + json_string(p.error) + "}";
    }
    out += "], \"firmware\": [";
    for (size_t i = 0; i < l.firmware.size(); ++i) {
        const Firmware &f = l.firmware[i];
        out += (i ? ", " : "") + std::string("{\"instance_id\": ") + json_string(f.instance_id) +
               ", \"name\": " + json_string(f.name) + ", \"version\": " + json_string(f.version) +
               "}";
    }
    return out + "]}";
}

}  // namespace

void print_text(const Overview &o) {
    std::printf("Node mapping file %s: %s\n", XCU_NODEMAP_PATH, map_text(o.map, o.now).c_str());
    if (!o.map.nodes.empty()) {
        std::printf("%-8s%-12s%-8s%-16s%-16s%-8s%s\n", "LogicID", "DevPath", "NIC", "ESXiIP",
                    "XCUIP", "SLP", "CIM");
    }
    for (size_t i = 0; i < o.map.nodes.size(); ++i) {
        const MapNode &n = o.map.nodes[i];
        const NodeLink &l = o.links[i];
        std::printf("%-8d%-12s%-8s%-16s%-16s%-8s%s\n", n.logic_id, n.ipmi_path.c_str(),
                    n.nic.c_str(), n.host_addr.c_str(), n.xcu_addr.c_str(),
                    l.slp_answered ? "yes" : "no", ports_text(l).c_str());
    }
    for (size_t i = 0; i < o.map.nodes.size(); ++i) {
        for (const Firmware &f : o.links[i].firmware) {
            std::printf("node %d firmware: %s %s (%s)\n", o.map.nodes[i].logic_id,
                        f.instance_id.c_str(), f.version.c_str(), f.name.c_str());
        }
    }
    std::printf("Schema: %s\n", schema_text(o.schema).c_str());
    for (const std::string &p : o.problems) {
        std::printf("problem: %s\n", p.c_str());
    }
    if (o.problems.empty()) {
        std::printf("All healthy.\n");
    } else {
        std::printf("%zu problems need attention.\n", o.problems.size());
    }
}

void print_json(const Overview &o) {
    const MapFile &m = o.map;
    std::string out = "{\"mapping_file\": {\"path\": " + json_string(XCU_NODEMAP_PATH);
    out += ", \"present\": " + json_bool(m.present);
    out += ", \"timestamp\": " + (m.stamp ? std::to_string(*m.stamp) : "null");
    out += ", \"age_seconds\": " + (m.stamp ? std::to_string(o.now - *m.stamp) : "null");
    out += ", \"rows\": " + std::to_string(m.present ? m.rows : 0) + "},\n \"nodes\": [";
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        out += (i ? ",\n  " : "\n  ") + json_link(m.nodes[i], o.links[i]);
    }
    const SchemaState &s = o.schema;
    out += "],\n \"schema\": {\"state_file\": " + json_bool(s.state_file);
    out += ", \"state\": " + json_string(s.state);
    out += ", \"fw_version\": " + json_string(s.fw_version);
    out += ", \"node_num\": " + json_string(s.node_num);
    out += ", \"processing_times\": " + json_string(s.processing_times);
    out += ", \"stage_tree\": " + json_bool(s.stage_tree);
    out += ", \"registered\": " + json_bool(s.registered) + "},\n";
    out += " \"trust_store\": " + json_string(o.trust_store) + ",\n \"problems\": [";
    for (size_t i = 0; i < o.problems.size(); ++i) {
        out += (i ? ", " : "") + json_string(o.problems[i]);
    }
    out += "],\n \"healthy\": " + json_bool(o.problems.empty()) + "}\n";
    std::fputs(out.c_str(), stdout);
}

}  // namespace xcu::overview
