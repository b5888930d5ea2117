/*
 * Turns the scenario's "slp" section into an AgentConfig, filling in a default for each field left
 * out. parse_agent_config reads the generation first, because the default service type, and
 * through it the default URL, depends on it, as does the generated attribute list. The fault
 * settings come last, with small parsers mapping request and reply names to SLP function codes.
 * Values rejected by the checks here end in fail, which throws, so the caller gets no half-filled
 * configuration.
 */
#include "agent_config.h"

#include <stdexcept>

#include "slpwire/slp_wire.h"

namespace xcu::testbed::slp_agent {
namespace {

using nlohmann::json;

// Being noreturn, it lets the value-returning parsers end in a call to it without a return
// statement.
[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error("slp section: " + what);
}

// A port given as a number or a text; null or "" means the attribute is absent.
std::string port_field(const json &s, const char *name, const char *fallback) {
    // A missing key and a null differ: the first gives the default port, the second an empty text
    // that removes the attribute.
    if (!s.contains(name)) {
        return fallback;
    }
    const json &v = s[name];
    if (v.is_null()) {
        return {};
    }
    if (v.is_number_integer()) {
        return std::to_string(v.get<long long>());
    }
    if (v.is_string()) {
        return v.get<std::string>();
    }
    fail(std::string(name) + " must be a number, a text or null");
}

uint8_t request_function(const std::string &name) {
    if (name == "srvrqst") {
        return xcu::slp::kSrvRqst;
    }
    if (name == "attrrqst") {
        return xcu::slp::kAttrRqst;
    }
    if (name == "srvtyperqst") {
        return xcu::slp::kSrvTypeRqst;
    }
    fail("unknown request in faults.no_answer: " + name);
}

uint8_t reply_function(const std::string &name) {
    if (name == "srvrply") {
        return xcu::slp::kSrvRply;
    }
    if (name == "attrrply") {
        return xcu::slp::kAttrRply;
    }
    fail("unknown reply in faults.malformed: " + name);
}

// true selects the whole of all, false nothing. In a list, parse rejects unknown names, repeated
// names collapse in the set, and an empty list acts like false.
std::set<uint8_t> function_list(const json &v, uint8_t (*parse)(const std::string &),
                                std::set<uint8_t> all) {
    if (v.is_boolean()) {
        return v.get<bool>() ? all : std::set<uint8_t>{};
    }
    if (!v.is_array()) {
        fail("fault lists are true, false or a list of names");
    }
    std::set<uint8_t> out;
    for (const auto &item : v) {
        out.insert(parse(item.get<std::string>()));
    }
    return out;
}

}  // namespace

// Ports 5989 and 5988 with HTTPS first give "(cimxml-port-https=5989),(cimxml-port-http=5988)" for
// generation 1. Any other generation takes the second form, such as
// "(cimxml-https=https:5989:/cimom)".
std::string generation_attributes(int generation, const std::string &https_port,
                                  const std::string &http_port, bool http_first) {
    // First generation: "(cimxml-port-https=5989)"; second: the port between
    // colons, after the scheme and before the path.
    auto attr = [&](const std::string &scheme, const std::string &port) -> std::string {
        if (port.empty()) {
            return {};
        }
        if (generation == 1) {
            return "(cimxml-port-" + scheme + "=" + port + ")";
        }
        return "(cimxml-" + scheme + "=" + scheme + ":" + port + ":/cimom)";
    };
    std::string first = attr(http_first ? "http" : "https", http_first ? http_port : https_port);
    std::string second = attr(http_first ? "https" : "http", http_first ? https_port : http_port);
    // With one port absent, joining without a comma returns the other attribute alone; with both
    // absent the list is empty.
    if (first.empty() || second.empty()) {
        return first + second;
    }
    return first + "," + second;
}

AgentConfig parse_agent_config(const json &s, const std::string &xcu_addr) {
    if (!s.is_null() && !s.is_object()) {
        fail("not an object");
    }
    // A null section counts as an empty object, so a node without settings gets the defaults.
    const json section = s.is_null() ? json::object() : s;
    AgentConfig c;
    c.generation = section.value("generation", 1);
    if (c.generation != 1 && c.generation != 2) {
        fail("generation must be 1 or 2");
    }
    c.service_type = section.value(
        "service_type", std::string(c.generation == 1 ? "service:management-hardware.ZAV:xcu"
                                                      : "service:management-hardware.ZAV:xcu2"));
    // Built from the service type just read, so a type set in the section also changes the default
    // URL.
    c.url = section.value("url", c.service_type + "://" + xcu_addr);
    c.lifetime = section.value("lifetime", uint16_t(10800));
    // Checked even when "attributes" is given, though the order then has no effect.
    std::string order = section.value("order", std::string("https_first"));
    if (order != "https_first" && order != "http_first") {
        fail("order must be \"https_first\" or \"http_first\"");
    }
    // A given list is used as it stands, and the port fields are not read. The contains test must
    // come first, because operator[] on a const json requires the key to exist.
    if (section.contains("attributes")) {
        c.attributes = section["attributes"].get<std::string>();
    } else {
        c.attributes =
            generation_attributes(c.generation, port_field(section, "https_port", "5989"),
                                  port_field(section, "http_port", "5988"), order == "http_first");
    }
    // The fallback is the member's own initial value, so these defaults are kept in one place, the
    // struct.
    c.scopes = section.value("scopes", c.scopes);
    c.lang = section.value("lang", c.lang);
    if (section.contains("faults")) {
        const json &f = section["faults"];
        if (f.contains("no_answer")) {
            c.no_answer =
                function_list(f["no_answer"], request_function,
                              {xcu::slp::kSrvRqst, xcu::slp::kAttrRqst, xcu::slp::kSrvTypeRqst});
        }
        if (f.contains("malformed")) {
            c.malformed = function_list(f["malformed"], reply_function,
                                        {xcu::slp::kSrvRply, xcu::slp::kAttrRply});
        }
        // 0 turns the fault off: answer then leaves AgentState untouched.
        c.ignore_first = f.value("ignore_first", 0);
        if (c.ignore_first < 0) {
            fail("faults.ignore_first must not be negative");
        }
        // Validated even if no reply is listed as malformed; by itself it only picks the kind of
        // damage and breaks nothing.
        std::string kind = f.value("malformed_kind", std::string("overrun"));
        if (kind == "overrun") {
            c.malformation = Malformation::kOverrun;
        } else if (kind == "truncated") {
            c.malformation = Malformation::kTruncated;
        } else if (kind == "trailing") {
            c.malformation = Malformation::kTrailing;
        } else {
            fail("malformed_kind must be \"overrun\", \"truncated\" or \"trailing\"");
        }
    }
    return c;
}

}  // namespace xcu::testbed::slp_agent
