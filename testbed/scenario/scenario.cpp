#include "scenario.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

namespace testbed {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("scenario: " + what); }

std::vector<uint8_t> parse_hex(const std::string& text, const std::string& field) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != ':') {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        fail(field + ": odd number of hex digits");
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
        if (ec != std::errc() || p != digits.data() + i + 2) {
            fail(field + ": not hex: " + text);
        }
        out.push_back(uint8_t(v));
    }
    return out;
}

IpmiKind parse_kind(const std::string& text) {
    auto bytes = parse_hex(text, "IPMI request kind");
    if (bytes.size() != 2) {
        fail("IPMI request kind must be \"netfn:cmd\": " + text);
    }
    return ipmi_kind(bytes[0], bytes[1]);
}

std::string link_addr(int logic_id, int last) {
    return "169.254." + std::to_string(95 + logic_id) + "." + std::to_string(last);
}

Node parse_node(const json& j, size_t index) {
    const std::string where = "nodes[" + std::to_string(index) + "]";
    if (!j.is_object()) {
        fail(where + " is not an object");
    }
    Node n;
    n.logic_id = j.value("logic_id", int(index));
    n.partition_id = j.value("partition_id", 0);
    n.ipmi_device = j.value("ipmi_device", std::string());
    n.nic = j.value("nic", std::string());
    n.xcu_addr = j.value("xcu_addr", link_addr(n.logic_id, 118));
    n.host_addr = j.value("host_addr", link_addr(n.logic_id, 120));
    if (j.contains("dhcp_delay")) {
        if (j["dhcp_delay"].is_null()) {
            n.dhcp_delay.reset();
        } else {
            n.dhcp_delay = j["dhcp_delay"].get<double>();
        }
    }
    n.link_up = j.value("link_up", false);
    n.reported_xcu_addr = j.value("reported_xcu_addr", n.xcu_addr);
    n.reported_host_addr = j.value("reported_host_addr", n.host_addr);
    if (j.contains("user_id_hex")) {
        auto bytes = parse_hex(j["user_id_hex"].get<std::string>(), where + ".user_id_hex");
        if (bytes.size() > 8) {
            fail(where + ".user_id_hex has more than 8 bytes");
        }
        std::copy(bytes.begin(), bytes.end(), n.user_id.begin());
    } else {
        std::string uid = j.value("user_id", "USERID0" + std::to_string(n.logic_id));
        if (uid.size() > 8) {
            fail(where + ".user_id has more than 8 characters");
        }
        std::copy(uid.begin(), uid.end(), n.user_id.begin());
    }
    n.local_info = j.value("local_info", uint8_t(1));
    n.firmware_build = j.value("firmware_build", n.firmware_build);
    if (j.contains("ipmi")) {
        const json& f = j["ipmi"];
        n.ipmi.silent = f.value("silent", false);
        for (const auto& k : f.value("no_answer", json::array())) {
            n.ipmi.no_answer.insert(parse_kind(k.get<std::string>()));
        }
        const json codes = f.value("completion_code", json::object());
        for (const auto& [k, v] : codes.items()) {
            n.ipmi.completion_code[parse_kind(k)] = v.get<uint8_t>();
        }
    }
    parse_ipv4(n.xcu_addr);
    parse_ipv4(n.host_addr);
    parse_ipv4(n.reported_xcu_addr);
    parse_ipv4(n.reported_host_addr);
    return n;
}

std::optional<std::string> text_or_lines(const json& j) {
    if (j.is_null()) {
        return std::nullopt;
    }
    if (j.is_array()) {  // a list of lines, each ended by a line feed
        std::string s;
        for (const auto& line : j) {
            s += line.get<std::string>() + "\n";
        }
        return s;
    }
    return j.get<std::string>();
}

}  // namespace

std::array<uint8_t, 4> parse_ipv4(const std::string& text) {
    std::array<uint8_t, 4> out{};
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || v > 255 || (i < 3 && (next == end || *next != '.'))) {
            fail("not a dotted quad: " + text);
        }
        out[i] = uint8_t(v);
        p = i < 3 ? next + 1 : next;
    }
    if (p != end) {
        fail("not a dotted quad: " + text);
    }
    return out;
}

std::vector<uint8_t> build_complex_descriptor(const std::vector<Node>& nodes) {
    std::vector<uint8_t> d = {0x01, 4, 0x5A, 0x41, 0x56, 0x01,  // tag 0x01: raw, uninterpreted
                              0x02, 2, 0x00, 0x01,              // tag 0x02: raw, uninterpreted
                              0x03, 1, uint8_t(nodes.size())};
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        std::vector<uint8_t> e;
        e.push_back(0x80);
        e.push_back(16);
        for (int k = 0; k < 16; ++k) {
            e.push_back(uint8_t(0xA0 + i * 16 + k));  // node serial, raw
        }
        e.insert(e.end(), {0x81, 8, 0, 0, 0, 0, 0, 0, 0, uint8_t(i)});
        e.insert(e.end(), {0x82, 2, 0x00, uint8_t(i)});
        e.insert(e.end(), {0x83, 1, 0x01, 0x84, 1, 0x00});
        e.insert(e.end(), {0x85, 1, uint8_t(n.logic_id), 0x86, 1, uint8_t(n.partition_id)});
        e.insert(e.end(), {0x87, 1, 0x00, 0x88, 1, 0x00});
        d.push_back(0xF0);
        d.push_back(uint8_t(e.size()));
        d.insert(d.end(), e.begin(), e.end());
    }
    return d;
}

Scenario parse_scenario(const json& doc) {
    if (!doc.is_object()) {
        fail("the document is not an object");
    }
    Scenario s;
    s.raw = doc;
    s.description = doc.value("description", std::string());
    s.time_scale = doc.value("time_scale", s.time_scale);
    if (!(s.time_scale > 0)) {
        fail("time_scale must be positive");
    }
    const json nodes = doc.value("nodes", json::array());
    for (size_t i = 0; i < nodes.size(); ++i) {
        s.nodes.push_back(parse_node(nodes[i], i));
    }
    const json cx = doc.value("complex", json::object());
    s.complex.scalable = cx.value("scalable", s.nodes.size() > 1);
    s.complex.max_piece = cx.value("max_piece", s.complex.max_piece);
    if (cx.contains("descriptor_hex")) {
        s.complex.descriptor = parse_hex(cx["descriptor_hex"].get<std::string>(), "complex.descriptor_hex");
    } else {
        s.complex.descriptor = build_complex_descriptor(s.nodes);
    }
    for (const auto& c : doc.value("checks", json::array())) {
        Check k;
        k.run = c.at("run").get<std::vector<std::string>>();
        if (k.run.empty()) {
            fail("a check has an empty \"run\"");
        }
        if (c.contains("exit")) {
            k.exit_status = c["exit"].get<int>();
        }
        if (c.contains("stdout")) {
            k.stdout_text = text_or_lines(c["stdout"]);
        } else if (c.contains("stdout_regex")) {
            k.stdout_text = text_or_lines(c["stdout_regex"]);
            k.stdout_regex = true;
        }
        s.checks.push_back(std::move(k));
    }
    const json files = doc.value("files", json::object());
    for (const auto& [path, f] : files.items()) {
        FileCheck fc;
        if (f.is_object() && f.contains("regex")) {
            fc.text = text_or_lines(f["regex"]);
            fc.regex = true;
        } else {
            fc.text = text_or_lines(f);
        }
        s.files[path] = fc;
    }
    return s;
}

Scenario load_scenario(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        fail("can't open " + path);
    }
    try {
        return parse_scenario(json::parse(in));
    } catch (const json::exception& e) {
        fail(path + ": " + e.what());
    } catch (const std::runtime_error& e) {
        fail(path + ": " + e.what());
    }
}

const Node* node_by_device(const Scenario& s, const std::string& device) {
    for (const Node& n : s.nodes) {
        if (!n.ipmi_device.empty() && n.ipmi_device == device) {
            return &n;
        }
    }
    return nullptr;
}

const Node* node_by_nic(const Scenario& s, const std::string& nic) {
    for (const Node& n : s.nodes) {
        if (!n.nic.empty() && n.nic == nic) {
            return &n;
        }
    }
    return nullptr;
}

}  // namespace testbed
