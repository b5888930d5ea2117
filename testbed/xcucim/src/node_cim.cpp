/*
 * Turns the scenario's JSON into the plain structures the server is set up from, applying defaults
 * and checking values on the way. node_cim reads one node's section and gathers ports, extra MOF
 * text and accounts, one of them derived by inband_account; host_settings reads the section shared
 * by the whole host. The checks made here end in bad, which throws with the path of the field, so
 * a faulty scenario stops the start.
 */
#include "node_cim.h"

#include <stdexcept>

#include "xcu/settings.h"
#include "xcucim/update_model.h"

namespace xcucim {

namespace {

using nlohmann::json;

[[noreturn]] void bad(const std::string &field, const std::string &why) {
    throw std::runtime_error("xcucim: " + field + ": " + why);
}

// A plain string is taken verbatim, while an array of strings gets a newline after each entry:
// ["a", "b"] becomes "a\nb\n".
std::string text_of(const json &v, const std::string &field) {
    if (v.is_string())
        return v.get<std::string>();
    if (!v.is_array())
        bad(field, "not a text");
    std::string out;
    for (const auto &line : v) {
        if (!line.is_string())
            bad(field, "not a text");
        out += line.get<std::string>() + "\n";
    }
    return out;
}

std::optional<int> port_of(const json &section, const char *name, std::optional<int> dflt,
                           const std::string &field) {
    // An absent key and a null differ: absent keeps the default, null turns the listener off.
    if (!section.is_object() || !section.contains(name))
        return dflt;
    const json &v = section[name];
    if (v.is_null())
        return std::nullopt;
    int port = 0;
    if (v.is_number_integer()) {
        port = v.get<int>();
    } else if (v.is_string()) {
        try {
            port = std::stoi(v.get<std::string>());
        } catch (const std::exception &) {
            bad(field + "." + name, "not a port");
        }
    } else {
        bad(field + "." + name, "not a port");
    }
    if (port < 1 || port > 65535)
        bad(field + "." + name, "not a port");
    return port;
}

}  // namespace

Account inband_account(const xcu::testbed::Node &node) {
    // The XCU's side of the in-band password rule, kept apart from the host's
    // so that a fault on either side shows as a refused login.
    static const std::string alphabet = XCU_PASSWORD_ALPHABET;
    const auto &id = node.user_id;
    auto word = [&](int i) { return uint32_t(id[size_t(i)]) << 8 | id[size_t(i) + 1]; };
    // Bytes 0-1 are multiplied by bytes 4-5, and bytes 2-3 by bytes 6-7, each pair read high byte
    // first. Two 16-bit factors always fit in 32 bits, so nothing is lost.
    const uint32_t p0 = word(0) * word(4), p1 = word(2) * word(6);
    const uint8_t b[8] = {uint8_t(p0 >> 24), uint8_t(p0 >> 16), uint8_t(p0 >> 8), uint8_t(p0),
                          uint8_t(p1 >> 24), uint8_t(p1 >> 16), uint8_t(p1 >> 8), uint8_t(p1)};
    Account a;
    // Only the name ends at the first zero byte; the products above use all 8 bytes. For "USERID"
    // and two zero bytes, p1 is 0, so the last four password characters are the alphabet's first.
    for (uint8_t c : id) {
        if (c == 0)
            break;
        a.user += char(c);
    }
    for (uint8_t c : b) a.password += alphabet[c % alphabet.size()];
    return a;
}

NodeCim node_cim(const xcu::testbed::Scenario &s, size_t index) {
    // at() throws on a bad index before the unchecked raw lookup below uses it.
    const xcu::testbed::Node &node = s.nodes.at(index);
    const json &raw = s.raw["nodes"][index];
    const std::string field = "nodes[" + std::to_string(index) + "].cim";
    const json cim = raw.contains("cim") ? raw["cim"] : json::object();
    if (!cim.is_object())
        bad(field, "not an object");
    NodeCim out;
    out.address = node.xcu_addr;
    json ports = cim;
    std::optional<int> http = 5988, https = 5989;
    if (cim.contains("ports")) {
        if (cim["ports"] != "slp")
            bad(field + ".ports", "only \"slp\" is known");
        ports = raw.contains("slp") ? raw["slp"] : json::object();
        // The slp section's ports become the defaults for the cim section's own keys read below.
        // With slp http_port 15988, a cim section without http_port gets 15988, and one with null
        // gets no listener.
        http = port_of(ports, "http_port", http, "nodes[" + std::to_string(index) + "].slp");
        https = port_of(ports, "https_port", https, "nodes[" + std::to_string(index) + "].slp");
    }
    out.http_port = port_of(cim, "http_port", http, field);
    out.https_port = port_of(cim, "https_port", https, field);
    out.silent = cim.value("silent", false);
    out.delay = cim.value("delay", 0.0);
    if (out.delay < 0)
        bad(field + ".delay", "negative");
    out.default_instances = cim.value("default_instances", true);
    const std::string schema = cim.value("schema", std::string("testbed"));
    if (schema != "testbed" && schema != "dmtf")
        bad(field + ".schema", "neither \"testbed\" nor \"dmtf\"");
    out.dmtf_schema = schema == "dmtf";
    if (cim.contains("mof")) {
        if (!cim["mof"].is_object())
            bad(field + ".mof", "not an object");
        for (const auto &[ns, text] : cim["mof"].items())
            out.mof[ns] = text_of(text, field + ".mof." + ns);
    }
    if (cim.value("inband_account", true))
        out.accounts.push_back(inband_account(node));
    if (cim.contains("users")) {
        for (const auto &u : cim["users"]) {
            if (!u.is_object() || !u.contains("user") || !u.contains("password")) {
                bad(field + ".users", "each user needs \"user\" and \"password\"");
            }
            out.accounts.push_back(
                {u["user"].get<std::string>(), u["password"].get<std::string>()});
        }
    }
    if (cim.contains("update")) {
        out.update = cim["update"];
        // Called only for its checks: the result is dropped and the raw JSON is kept, so a bad
        // section fails here at the start.
        xcu::testbed::xcucim::parse_update(out.update, field + ".update");
    }
    return out;
}

std::optional<HostSettings> host_settings(const xcu::testbed::Scenario &s) {
    // No section means a file with default settings, whereas an explicit null means no file.
    if (!s.raw.contains("host_settings"))
        return HostSettings{};
    const json &h = s.raw["host_settings"];
    if (h.is_null())
        return std::nullopt;
    if (!h.is_object())
        bad("host_settings", "not an object");
    HostSettings out;
    out.fallback_userid = h.value("fallback_userid", "");
    out.fallback_password = h.value("fallback_password", "");
    if (h.contains("trust_store"))
        out.trust_store = h["trust_store"].get<std::string>();
    if (h.contains("mode")) {
        try {
            // The mode has to be a string, read in base 8: "0600" gives 384. A JSON number makes
            // get throw, which ends in the same error.
            out.mode = unsigned(std::stoul(h["mode"].get<std::string>(), nullptr, 8));
        } catch (const std::exception &) {
            bad("host_settings.mode", "not an octal text");
        }
    }
    if (h.contains("text"))
        out.text = text_of(h["text"], "host_settings.text");
    return out;
}

}  // namespace xcucim
