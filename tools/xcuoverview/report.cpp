// The overview for people (a table, then one line per problem) and for
// scripts (one JSON document). No password is ever part of either: the
// credentials show only where they came from.
#include <cstdio>
#include <string>
#include <vector>

#include "overview.h"
#include "xcu/json_text.h"
#include "xcu/paths.h"

namespace xcu::overview {

namespace {

using xcu::json_array;
using xcu::json_string;
using xcu::JsonObject;

// Gives one "scheme:port result" item per checked port, such as "https:5989 ok, http:5988 no". An
// answer outranks certificate_refused, which is looked at only for a port that did not answer.
// With no ports the text is empty and the CIM column stays blank.
std::string ports_text(const NodeLink &l) {
    std::string text;
    for (const PortCheck &p : l.ports) {
        text += (text.empty() ? "" : ", ") + p.scheme + ":" + p.port + " " +
                (p.answered ? "ok" : (p.certificate_refused ? "certificate refused" : "no"));
    }
    return text;
}

// The age is now minus the stamp: now 1000 and stamp 400 give "time stamp 400, 600 s old". A stamp
// later than now shows as a negative age. A missing file is told apart from a present one without
// a stamp, and the stamp is dereferenced only after both checks.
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

// Without a state file the stage tree and the registration are left out here, though the JSON
// still carries both flags. An empty node_num reads as "no nodes staged".
std::string schema_text(const SchemaState &s) {
    if (!s.state_file) {
        return "no state file";
    }
    return "state \"" + s.state + "\", firmware \"" + s.fw_version + "\", " +
           (s.node_num.empty() ? "no" : s.node_num) + " nodes staged, stage tree " +
           (s.stage_tree ? "waiting" : "absent") + ", " +
           (s.registered ? "registered" : "not registered") + " in the host CIM server";
}

// Both arguments must describe the same node, since nothing here compares them. The ports, the
// firmware and the SLP answer are turned into JSON text first and then go in through json(), while
// plain values go through text().
std::string json_link(const MapNode &n, const NodeLink &l) {
    std::vector<std::string> ports;
    for (const PortCheck &p : l.ports) {
        // certificate_check is derived from the scheme alone: true for "https", false for anything
        // else. The error key is written for a port that answered too, so every port object has
        // the same keys.
        ports.push_back(JsonObject()
                            .text("port", p.port)
                            .text("scheme", p.scheme)
                            .flag("certificate_check", p.scheme == "https")
                            .flag("answered", p.answered)
                            .flag("certificate_refused", p.certificate_refused)
                            .text("error", p.error)
                            .str());
    }
    std::vector<std::string> firmware;
    for (const Firmware &f : l.firmware) {
        firmware.push_back(JsonObject()
                               .text("instance_id", f.instance_id)
                               .text("name", f.name)
                               .text("version", f.version)
                               .str());
    }
    const std::string slp = JsonObject()
                                .flag("answered", l.slp_answered)
                                .text("xcu_addr", l.slp_xcu_addr)
                                .text("http_port", l.slp_http_port)
                                .text("https_port", l.slp_https_port)
                                .str();
    return JsonObject()
        .number("logic_id", n.logic_id)
        .text("ipmi_device", n.ipmi_path)
        .text("nic", n.nic)
        .text("host_addr", n.host_addr)
        .text("xcu_addr", n.xcu_addr)
        .text("credentials", l.credentials)
        .json("slp", slp)
        .json("cim", json_array(ports))
        .json("firmware", json_array(firmware))
        .str();
}

}  // namespace

// Needs o.links to hold one entry per map node in the same order, because both loops below use the
// map's index to read it.
void print_text(const Overview &o) {
    std::printf("Node mapping file %s: %s\n", XCU_NODEMAP_PATH, map_text(o.map, o.now).c_str());
    // The heading is left out when there are no node rows; the two loops then print nothing
    // either.
    if (!o.map.nodes.empty()) {
        std::printf("%-8s%-12s%-8s%-16s%-16s%-8s%s\n", "LogicID", "DevPath", "NIC", "ESXiIP",
                    "XCUIP", "SLP", "CIM");
    }
    for (size_t i = 0; i < o.map.nodes.size(); ++i) {
        const MapNode &n = o.map.nodes[i];
        const NodeLink &l = o.links[i];
        // The widths have to match those of the heading above. They are minimums, so a longer
        // value pushes the rest of its row to the right instead of being cut. The ports come last
        // because their text has no fixed length.
        std::printf("%-8d%-12s%-8s%-16s%-16s%-8s%s\n", n.logic_id, n.ipmi_path.c_str(),
                    n.nic.c_str(), n.host_addr.c_str(), n.xcu_addr.c_str(),
                    l.slp_answered ? "yes" : "no", ports_text(l).c_str());
    }
    // A second pass over the nodes, so that firmware lines do not break up the table rows.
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

// Builds the whole document as one string and prints it at the end, so nothing is written until
// every part is ready.
void print_json(const Overview &o) {
    const MapFile &m = o.map;
    JsonObject map;
    map.text("path", XCU_NODEMAP_PATH).flag("present", m.present);
    if (m.stamp) {
        map.number("timestamp", *m.stamp).number("age_seconds", o.now - *m.stamp);
    } else {
        // An unstamped file keeps both keys with a null value, so scripts find the same keys
        // either way. json() is used because text() would make null a quoted string.
        map.json("timestamp", "null").json("age_seconds", "null");
    }
    map.number("rows", m.present ? m.rows : 0);
    std::vector<std::string> nodes;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
        nodes.push_back(json_link(m.nodes[i], o.links[i]));
    }
    const SchemaState &s = o.schema;
    const std::string schema = JsonObject()
                                   .flag("state_file", s.state_file)
                                   .text("state", s.state)
                                   .text("fw_version", s.fw_version)
                                   .text("node_num", s.node_num)
                                   .text("processing_times", s.processing_times)
                                   .flag("stage_tree", s.stage_tree)
                                   .flag("registered", s.registered)
                                   .str();
    std::vector<std::string> problems;
    for (const std::string &p : o.problems) {
        problems.push_back(json_string(p));
    }
    // The nodes are joined with a line break, which puts each node after the first on a line of
    // its own. "healthy" uses the same test as the exit status, an empty problem list, so the two
    // agree.
    const std::string out = JsonObject()
                                .json("mapping_file", map.str())
                                .json("nodes", json_array(nodes, ",\n  "))
                                .json("schema", schema)
                                .text("trust_store", o.trust_store)
                                .json("problems", json_array(problems))
                                .flag("healthy", o.problems.empty())
                                .str();
    std::printf("%s\n", out.c_str());
}

}  // namespace xcu::overview
