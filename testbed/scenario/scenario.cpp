/*
 * Turns a JSON document into a checked Scenario and looks up nodes in the result. Loading parses
 * the file and passes it to parse_scenario, which reads nodes before the complex, because defaults
 * of the complex depend on them, and then the checks and files. The typed readers below supply
 * defaults for absent fields and stop at the first bad one by throwing, so a caller gets a whole
 * scenario or none. Fields that no reader asks for cause no error and stay reachable through the
 * raw copy. Errors carry a common prefix, which loading replaces with one that also names the
 * file.
 */
#include "scenario/scenario.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace xcu::testbed {
namespace {

using nlohmann::json;

// The prefix is part of a contract with load_scenario, which cuts off exactly its length before
// adding the path. Change both together, and raise errors below parse_scenario through this
// function.
[[noreturn]] void fail(const std::string &what) { throw std::runtime_error("scenario: " + what); }

// The library calls integers and fractions alike "number", so 1.5 in an integer field is reported
// as "expected an integer, got number".
std::string type_name(const json &j) { return j.type_name(); }

// Builds the name used in errors: "nodes[0]" and "nic" give "nodes[0].nic", while an empty where
// marks a top-level field and gives the key alone.
std::string field_name(const std::string &where, const char *key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

// Typed readers of optional fields: a field that is present must have the
// right type and range, and every error names the field.
template <typename Int>
Int get_int(const json &obj, const char *key, const std::string &where, Int fallback,
            long long lo = std::numeric_limits<Int>::min(),
            long long hi = std::numeric_limits<Int>::max()) {
    // The check must come first in each reader, since operator[] on a const object requires the
    // key to exist. The fallback is returned without a range check.
    if (!obj.contains(key)) {
        return fallback;
    }
    const json &v = obj[key];
    if (!v.is_number_integer()) {
        fail(field_name(where, key) + ": expected an integer, got " + type_name(v));
    }
    // A value above the signed 64-bit maximum would turn negative when read as long long:
    // 18446744073709551615 would become -1 and could pass a range that allows negatives. It is
    // caught here, before the conversion.
    bool huge =
        v.is_number_unsigned() &&
        v.get<unsigned long long>() > (unsigned long long)std::numeric_limits<long long>::max();
    long long n = huge ? 0 : v.get<long long>();
    if (huge || n < lo || n > hi) {
        fail(field_name(where, key) + ": " + v.dump() + " is out of range " + std::to_string(lo) +
             ".." + std::to_string(hi));
    }
    // The conversion keeps the value only while lo and hi lie within Int, as the defaults do. A
    // caller that passes its own limits must respect that.
    return Int(n);
}

// Takes integers as well, so 2 reads as 2.0. It has no range check; callers that need a positive
// or non-negative number test the result themselves.
double get_number(const json &obj, const char *key, const std::string &where, double fallback) {
    if (!obj.contains(key)) {
        return fallback;
    }
    const json &v = obj[key];
    if (!v.is_number()) {
        fail(field_name(where, key) + ": expected a number, got " + type_name(v));
    }
    return v.get<double>();
}

bool get_bool(const json &obj, const char *key, const std::string &where, bool fallback) {
    if (!obj.contains(key)) {
        return fallback;
    }
    const json &v = obj[key];
    if (!v.is_boolean()) {
        fail(field_name(where, key) + ": expected true or false, got " + type_name(v));
    }
    return v.get<bool>();
}

std::string get_string(const json &obj, const char *key, const std::string &where,
                       const std::string &fallback) {
    if (!obj.contains(key)) {
        return fallback;
    }
    const json &v = obj[key];
    if (!v.is_string()) {
        fail(field_name(where, key) + ": expected a string, got " + type_name(v));
    }
    return v.get<std::string>();
}

// Returns a reference into obj or, for an absent key, to a shared empty value, so callers can loop
// without a special case. The reference is good only while obj lives. Unlike in the other readers,
// where must already end with its dot, and type must be array or object.
const json &get_section(const json &obj, const char *key, const std::string &where,
                        json::value_t type) {
    static const json empty_object = json::object();
    static const json empty_array = json::array();
    if (!obj.contains(key)) {
        return type == json::value_t::array ? empty_array : empty_object;
    }
    const json &v = obj[key];
    if (v.type() != type) {
        fail(where + key + ": expected " +
             (type == json::value_t::array ? "an array" : "an object") + ", got " + type_name(v));
    }
    return v;
}

// Spaces and colons are dropped before the digits are paired, so they needn't stand between bytes:
// "3a:64", "3a64" and "3 a6 4" give the same two bytes. Empty text gives an empty list, so callers
// that need a certain length check it themselves.
std::vector<uint8_t> parse_hex(const std::string &text, const std::string &field) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != ':') {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        fail(field + ": odd number of hex digits in \"" + text + "\"");
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
        // The end pointer matters too: for "1g" the conversion succeeds after one digit and would
        // otherwise yield 1.
        if (ec != std::errc() || p != digits.data() + i + 2) {
            fail(field + ": not hex: \"" + text + "\"");
        }
        out.push_back(uint8_t(v));
    }
    return out;
}

// Reads "3a:64" as the bytes 0x3a and 0x64 and joins them to 0x3a64. Both parts need two digits:
// "6:01" has three and is refused.
IpmiKind parse_kind(const json &j, const std::string &field) {
    if (!j.is_string()) {
        fail(field + ": expected an IPMI request kind \"netfn:cmd\", got " + type_name(j));
    }
    const std::string text = j.get<std::string>();
    auto bytes = parse_hex(text, field);
    if (bytes.size() != 2) {
        fail(field + ": an IPMI request kind is \"netfn:cmd\", not \"" + text + "\"");
    }
    return ipmi_kind(bytes[0], bytes[1]);
}

// Default link address of a node, with the third octet counted up from 95: logic_id 0 gives 95 and
// logic_id 2 gives 97. At logic_id 160 it reaches 255, the highest octet.
std::string link_addr(int logic_id, int last) {
    return "169.254." + std::to_string(95 + logic_id) + "." + std::to_string(last);
}

// The fallback is checked like a given address, and an empty string is refused. The parser's error
// is caught and raised again because only this function knows the field's name.
std::string get_addr(const json &obj, const char *key, const std::string &where,
                     const std::string &fallback) {
    std::string a = get_string(obj, key, where, fallback);
    try {
        parse_ipv4(a);
    } catch (const std::runtime_error &) {
        fail(field_name(where, key) + ": not a dotted quad: \"" + a + "\"");
    }
    return a;
}

// A device name under /dev or an interface name: one plain path component.
std::string get_name(const json &obj, const char *key, const std::string &where, size_t max_len) {
    std::string name = get_string(obj, key, where, "");
    // The names "." and ".." are excluded here because their characters would pass the loop below.
    // An absent or empty name passes and means that the node has no such device or link.
    bool plain = name.size() <= max_len && name != "." && name != "..";
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        plain = plain && ok;
    }
    if (!plain) {
        fail(field_name(where, key) + ": \"" + name + "\" is not a plain name of at most " +
             std::to_string(max_len) + " letters, digits, '_', '-' and '.'");
    }
    return name;
}

IpmiFaults parse_ipmi_faults(const json &f, const std::string &where) {
    if (!f.is_object()) {
        fail(where + ": expected an object, got " + type_name(f));
    }
    IpmiFaults out;
    out.silent = get_bool(f, "silent", where, false);
    const json &no_answer = get_section(f, "no_answer", where + ".", json::value_t::array);
    for (size_t i = 0; i < no_answer.size(); ++i) {
        // A set, so listing a request kind twice does no harm, even in two spellings.
        out.no_answer.insert(
            parse_kind(no_answer[i], where + ".no_answer[" + std::to_string(i) + "]"));
    }
    const json &codes = get_section(f, "completion_code", where + ".", json::value_t::object);
    for (const auto &[k, v] : codes.items()) {
        const std::string field = where + ".completion_code[\"" + k + "\"]";
        // A huge unsigned number turns negative in the conversion and is refused by the first
        // comparison, so no separate check is needed here.
        if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255) {
            fail(field + ": expected a completion code 0..255, got " + v.dump());
        }
        // Two spellings of one kind share an entry and the later key in sorted order wins: "3a:64"
        // replaces "3a64". The key is wrapped in json because parse_kind takes a JSON value.
        out.completion_code[parse_kind(json(k), field)] = v.get<uint8_t>();
    }
    return out;
}

// The order of the reads matters: logic_id comes first because the default addresses and user ID
// are built from it, and the real addresses come before the reported ones, which default to them.
Node parse_node(const json &j, size_t index) {
    const std::string where = "nodes[" + std::to_string(index) + "]";
    if (!j.is_object()) {
        fail(where + ": expected an object, got " + type_name(j));
    }
    Node n;
    n.logic_id = get_int<int>(j, "logic_id", where, int(index), 0, 255);
    n.partition_id = get_int<int>(j, "partition_id", where, 0, 0, 255);
    n.ipmi_device = get_name(j, "ipmi_device", where, 255);
    n.nic = get_name(j, "nic", where, 15);
    n.xcu_addr = get_addr(j, "xcu_addr", where, link_addr(n.logic_id, 118));
    n.host_addr = get_addr(j, "host_addr", where, link_addr(n.logic_id, 120));
    // Null and absent differ: null means that DHCP never answers, while an absent field keeps the
    // default of 2 seconds.
    if (j.contains("dhcp_delay") && j["dhcp_delay"].is_null()) {
        n.dhcp_delay.reset();
    } else {
        n.dhcp_delay = get_number(j, "dhcp_delay", where, *n.dhcp_delay);
        // Written as a negated comparison so that NaN is refused too; a test for less than 0 would
        // let it through.
        if (!(*n.dhcp_delay >= 0)) {
            fail(where + ".dhcp_delay: must not be negative");
        }
    }
    n.link_up = get_bool(j, "link_up", where, false);
    n.reported_xcu_addr = get_addr(j, "reported_xcu_addr", where, n.xcu_addr);
    n.reported_host_addr = get_addr(j, "reported_host_addr", where, n.host_addr);
    if (j.contains("user_id_hex")) {
        if (j.contains("user_id")) {
            fail(where + ": give user_id or user_id_hex, not both");
        }
        auto bytes = parse_hex(get_string(j, "user_id_hex", where, ""), where + ".user_id_hex");
        if (bytes.size() > 8) {
            fail(where + ".user_id_hex has more than 8 bytes");
        }
        // Shorter IDs are padded with zero bytes, because the array starts zeroed and only the
        // given bytes are copied.
        std::copy(bytes.begin(), bytes.end(), n.user_id.begin());
    } else {
        // The default ends with the logic_id, so node 3 gets "USERID03". Up to logic_id 9 it fills
        // the eight bytes exactly.
        std::string uid = get_string(j, "user_id", where, "USERID0" + std::to_string(n.logic_id));
        if (uid.size() > 8) {
            fail(where + ".user_id has more than 8 characters");
        }
        std::copy(uid.begin(), uid.end(), n.user_id.begin());
    }
    n.local_info = get_int<uint8_t>(j, "local_info", where, 1, 0, 255);
    n.firmware_build = get_string(j, "firmware_build", where, n.firmware_build);
    if (j.contains("ipmi")) {
        n.ipmi = parse_ipmi_faults(j["ipmi"], where + ".ipmi");
    }
    return n;
}

// A text given as a string or as a list of lines, each ended by a line feed.
std::string text_or_lines(const json &j, const std::string &where) {
    if (j.is_string()) {
        return j.get<std::string>();
    }
    if (!j.is_array()) {
        fail(where + ": expected a string or a list of lines, got " + type_name(j));
    }
    // The lines "a" and "b" give "a", line feed, "b", line feed, and an empty list gives an empty
    // text. A plain string gets no line feed added, so it must carry its own.
    std::string s;
    for (const auto &line : j) {
        if (!line.is_string()) {
            fail(where + ": a line is not a string but " + type_name(line));
        }
        s += line.get<std::string>() + "\n";
    }
    return s;
}

Check parse_check(const json &c, const std::string &where) {
    if (!c.is_object()) {
        fail(where + ": expected an object, got " + type_name(c));
    }
    if (!c.contains("run")) {
        fail(where + ": no \"run\"");
    }
    const json &run = c["run"];
    if (!run.is_array() || run.empty()) {
        fail(where + ".run: expected a non-empty list of strings (the command and its arguments)");
    }
    Check k;
    for (const auto &a : run) {
        if (!a.is_string()) {
            fail(where + ".run: an argument is not a string but " + type_name(a));
        }
        k.run.push_back(a.get<std::string>());
    }
    // An absent exit leaves exit_status empty, which differs from asking for 0. The fallback of 0
    // passed here is therefore never used.
    if (c.contains("exit")) {
        k.exit_status = get_int<int>(c, "exit", where, 0, 0, 255);
    }
    k.timeout = get_number(c, "timeout", where, k.timeout);
    if (!(k.timeout > 0)) {
        fail(where + ".timeout: must be positive");
    }
    // Both forms end up in stdout_text, with stdout_regex telling them apart, so only one can be
    // given. With neither, the text stays empty and sets no expectation.
    if (c.contains("stdout") && c.contains("stdout_regex")) {
        fail(where + ": give stdout or stdout_regex, not both");
    }
    if (c.contains("stdout")) {
        k.stdout_text = text_or_lines(c["stdout"], where + ".stdout");
    } else if (c.contains("stdout_regex")) {
        k.stdout_text = text_or_lines(c["stdout_regex"], where + ".stdout_regex");
        k.stdout_regex = true;
    }
    return k;
}

FileCheck parse_file_check(const json &f, const std::string &where) {
    FileCheck fc;
    // Null has to be handled first, as text_or_lines would refuse it. It leaves text unset, which
    // means that the file must not exist; an empty string instead asks for an empty file.
    if (f.is_null()) {
        return fc;
    }
    if (f.is_object()) {
        if (f.size() != 1 || !f.contains("regex")) {
            fail(where + ": an object here holds only \"regex\"");
        }
        fc.text = text_or_lines(f["regex"], where + ".regex");
        fc.regex = true;
        return fc;
    }
    fc.text = text_or_lines(f, where);
    return fc;
}

}  // namespace

std::array<uint8_t, 4> parse_ipv4(const std::string &text) {
    std::array<uint8_t, 4> out{};
    const char *p = text.data();
    const char *end = p + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        // Each number must have a digit, fit in 0..255 and, except for the last, be followed by a
        // dot. Signs and spaces fail because from_chars accepts neither here, and leading zeros
        // are still read as decimal.
        if (ec != std::errc() || v > 255 || next == p || (i < 3 && (next == end || *next != '.'))) {
            fail("not a dotted quad: " + text);
        }
        out[i] = uint8_t(v);
        p = i < 3 ? next + 1 : next;
    }
    // Catches what follows the fourth number, such as a fifth octet or a trailing space.
    if (p != end) {
        fail("not a dotted quad: " + text);
    }
    return out;
}

// Writes a tag byte, a length byte and then that many bytes for each item. The head takes 13 bytes
// and each node 52, so two nodes give 117. The node count is a single byte, so nodes must not
// exceed 255, which parse_scenario ensures.
std::vector<uint8_t> build_complex_descriptor(const std::vector<Node> &nodes) {
    std::vector<uint8_t> d = {0x01, 4,    0x5A,
                              0x41, 0x56, 0x01,  // tag 0x01: raw, uninterpreted
                              0x02, 2,    0x00,
                              0x01,  // tag 0x02: raw, uninterpreted
                              0x03, 1,    uint8_t(nodes.size())};
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node &n = nodes[i];
        std::vector<uint8_t> e;
        e.push_back(0x80);
        e.push_back(16);
        for (int k = 0; k < 16; ++k) {
            // Gives each node its own run of 16 values: A0 to AF for the first, B0 to BF for the
            // second. The seventh wraps round to 00, and the runs repeat after 16 nodes.
            e.push_back(uint8_t(0xA0 + i * 16 + k));  // node serial, raw
        }
        e.insert(e.end(), {0x81, 8, 0, 0, 0, 0, 0, 0, 0, uint8_t(i)});
        e.insert(e.end(), {0x82, 2, 0x00, uint8_t(i)});
        e.insert(e.end(), {0x83, 1, 0x01, 0x84, 1, 0x00});
        e.insert(e.end(), {0x85, 1, uint8_t(n.logic_id), 0x86, 1, uint8_t(n.partition_id)});
        e.insert(e.end(), {0x87, 1, 0x00, 0x88, 1, 0x00});
        d.push_back(0xF0);
        // The length can be known only after the entry is complete, so it is built apart in e. It
        // comes to 50 bytes, well within the one length byte.
        d.push_back(uint8_t(e.size()));
        d.insert(d.end(), e.begin(), e.end());
    }
    return d;
}

Scenario parse_scenario(const json &doc) {
    if (!doc.is_object()) {
        fail("the document is not an object but " + type_name(doc));
    }
    Scenario s;
    s.raw = doc;
    s.description = get_string(doc, "description", "", "");
    s.time_scale = get_number(doc, "time_scale", "", s.time_scale);
    if (!(s.time_scale > 0)) {
        fail("time_scale must be positive");
    }
    const json &nodes = get_section(doc, "nodes", "", json::value_t::array);
    if (nodes.size() > 255) {
        fail("more than 255 nodes");
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        s.nodes.push_back(parse_node(nodes[i], i));
        const Node &n = s.nodes.back();
        // Compares the new node with the earlier ones only, so each pair is tested once. Empty
        // names are skipped, since several nodes may lack a device or link. This uniqueness lets
        // the lookups below stop at their first match.
        for (size_t k = 0; k + 1 < s.nodes.size(); ++k) {
            if (!n.ipmi_device.empty() && s.nodes[k].ipmi_device == n.ipmi_device) {
                fail("nodes[" + std::to_string(k) + "] and nodes[" + std::to_string(i) +
                     "] share ipmi_device " + n.ipmi_device);
            }
            if (!n.nic.empty() && s.nodes[k].nic == n.nic) {
                fail("nodes[" + std::to_string(k) + "] and nodes[" + std::to_string(i) +
                     "] share nic " + n.nic);
            }
        }
    }
    const json &cx = get_section(doc, "complex", "", json::value_t::object);
    // By default a complex is scalable when it has more than one node, so the nodes must have been
    // read by now.
    s.complex.scalable = get_bool(cx, "scalable", "complex", s.nodes.size() > 1);
    s.complex.max_piece = get_int<int>(cx, "max_piece", "complex", s.complex.max_piece, 1, 255);
    // Given bytes are served as they are, without a check against the nodes, so a test can
    // describe a complex that differs from them. An empty string gives an empty descriptor.
    if (cx.contains("descriptor_hex")) {
        s.complex.descriptor =
            parse_hex(get_string(cx, "descriptor_hex", "complex", ""), "complex.descriptor_hex");
    } else {
        s.complex.descriptor = build_complex_descriptor(s.nodes);
    }
    const json &checks = get_section(doc, "checks", "", json::value_t::array);
    for (size_t i = 0; i < checks.size(); ++i) {
        s.checks.push_back(parse_check(checks[i], "checks[" + std::to_string(i) + "]"));
    }
    const json &files = get_section(doc, "files", "", json::value_t::object);
    for (const auto &[path, f] : files.items()) {
        if (path.empty() || path[0] != '/') {
            fail("files: \"" + path + "\" is not an absolute path");
        }
        s.files[path] = parse_file_check(f, "files[\"" + path + "\"]");
    }
    return s;
}

Scenario load_scenario(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        fail("can't open " + path);
    }
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::exception &e) {
        fail(path + ": not valid JSON: " + e.what());
    }
    try {
        return parse_scenario(doc);
    } catch (const std::runtime_error &e) {
        // Swaps the prefix for one with the path: "scenario: time_scale must be positive" becomes
        // "scenario: x.json: time_scale must be positive". The library's own exceptions don't
        // derive from runtime_error and carry no such prefix, so they have a handler of their own
        // below.
        fail(path + ": " + std::string(e.what()).substr(std::string("scenario: ").size()));
    } catch (const json::exception &e) {
        fail(path + ": " + e.what());
    }
}

// The pointer refers into s and is good only while s lives and its nodes aren't changed. An empty
// name finds nothing, even when some nodes have no device.
const Node *node_by_device(const Scenario &s, const std::string &device) {
    for (const Node &n : s.nodes) {
        if (!n.ipmi_device.empty() && n.ipmi_device == device) {
            return &n;
        }
    }
    return nullptr;
}

// Follows the same rules as node_by_device, for the host's side of the link.
const Node *node_by_nic(const Scenario &s, const std::string &nic) {
    for (const Node &n : s.nodes) {
        if (!n.nic.empty() && n.nic == nic) {
            return &n;
        }
    }
    return nullptr;
}

bool inside_simulated_host() {
    const char *dir = std::getenv("XCU_SIM_DIR");
    std::error_code ec;
    // The variable alone isn't enough, as it could be set by hand outside; the folder must exist
    // too. The null test has to come first because a path can't be built from null, and with ec a
    // failed lookup gives false instead of throwing.
    return dir != nullptr && std::filesystem::is_directory(dir, ec);
}

}  // namespace xcu::testbed
