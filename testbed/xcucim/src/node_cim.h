// What one node's XCU CIM server serves and how, from the scenario: the
// node's "cim" section and the top-level "host_settings" (README.md).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario/scenario.h"

namespace xcucim {

struct Account {
    std::string user;
    std::string password;
};

struct NodeCim {
    std::string address;            // where the server listens: the node's xcu_addr
    std::optional<int> http_port;   // none: no HTTP listener
    std::optional<int> https_port;  // none: no HTTPS listener
    bool silent = false;            // no listener at all
    double delay = 0;               // simulated seconds before each answer
    bool default_instances = true;
    bool dmtf_schema = false;  // the DMTF CIM Schema 2.41 instead of the testbed's own
    std::map<std::string, std::string> mof;  // namespace -> MOF text added to it
    std::vector<Account> accounts;
    nlohmann::json update;  // the "update" section, checked (xcucim/update_model.h)
};

// The host's settings file as the scenario wants it; nullopt: none is written.
struct HostSettings {
    std::string fallback_userid, fallback_password;
    std::optional<std::string> trust_store;  // none: the test CA
    unsigned mode = 0600;
    std::optional<std::string> text;  // the whole file verbatim
};

// Throws std::runtime_error naming the field.
NodeCim node_cim(const xcu::testbed::Scenario &s, size_t index);
std::optional<HostSettings> host_settings(const xcu::testbed::Scenario &s);

// The in-band account of a node: its user ID up to the first zero byte, and
// the password the XCU sets up for it from all 8 bytes.
Account inband_account(const xcu::testbed::Node &node);

}  // namespace xcucim
