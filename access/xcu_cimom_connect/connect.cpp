// Opening a client connection to a node's XCU: the cache, the credentials,
// the choice of port and scheme, and the time stamp of the mapping file.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "bounded_probe.h"
#include "conn_cache.h"
#include "connect_seam.h"
#include "settings_note.h"
#include "xcu/c_guard.h"
#include "xcu/password_mask.h"
#include "xcu/settings_file.h"
#include "xcu/strcopy.h"
#include "xcu/wait_budget.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_cimom_connect.h"

namespace xcu::access {

namespace {

// The fallback credentials go into the cache's 8-character fields.
static_assert(kSettingsCredentialMax == XCU_CREDENTIAL_LEN &&
              XCU_CONN_CRED_LEN == XCU_CREDENTIAL_LEN + 1);

// Where each node's XCU answers when nothing else does.
constexpr const char *kFixedAddress[XCU_MAX_NODES] = {"169.254.95.118", "169.254.96.118",
                                                      "169.254.97.118", "169.254.98.118"};

// An entry never written is all zero, so connected is 0 and it is refused whatever its age.
bool usable(const xcu_conn_entry &e, time_t now) {
    return e.connected == 1 && now - e.last_connect < XCU_CONN_CACHE_SECONDS;
}

void set_port(xcu_conn_entry &e, const char *port, const char *scheme) {
    xcu_strcopy(e.port, sizeof e.port, port);
    xcu_strcopy(e.scheme, sizeof e.scheme, scheme);
}

void fill_credentials(xcu_conn_entry &e, const char *ipmi_path) {
    xcu_log("xcu_cimom_connect : util_get_xcu_credential from %s ", ipmi_path);
    if (connect_seam().fetch_credential(e.userid, e.password, ipmi_path) != 0) {
        xcu_log("xcu_cimom_connect : util_get_xcu_credential  failed ");
        // The IPMI way failed, so both fields are overwritten with the settings file's pair; a
        // user ID and a password from different sources are never mixed.
        const XcuSettings settings = read_settings(nullptr, log_settings_note);
        xcu_strcopy(e.userid, sizeof e.userid, settings.fallback_userid);
        xcu_strcopy(e.password, sizeof e.password, settings.fallback_password);
    }
}

// A server check within what is left of the search: 0 when it succeeded.
int check_within(WaitBudget &budget, const xcu_conn_entry &e, const char *port,
                 const char *scheme) {
    // Everything is captured as an owned copy, because the probe's thread may still run after the
    // search gave up and e is gone. Capturing e or the char pointers by reference would leave that
    // thread reading dead memory.
    auto check = [check = connect_seam().check_server, address = std::string(e.address),
                  userid = std::string(e.userid), password = std::string(e.password),
                  port = std::string(port), scheme = std::string(scheme)] {
        return check(address.c_str(), userid.c_str(), password.c_str(), port.c_str(),
                     scheme.c_str());
    };
    // A check that gave no result counts as failed (1). Callers tell a refusal from an expired
    // bound by asking budget.spent() afterwards.
    return bounded_probe(budget, std::move(check)).value_or(1);
}

// What SLP discovery found.
struct SlpFound {
    // Stays a failure until the discovery call has returned its own code.
    int rc = -1;
    char address[XCU_TEXT_LEN] = {};
    char http_port[XCU_TEXT_LEN] = {};
    char https_port[XCU_TEXT_LEN] = {};
};

// The first port and scheme that work, in their order, within the search's
// bound. False when the bound ran out first.
bool choose_port(xcu_conn_entry &e, const char *host_addr, int node, WaitBudget &budget) {
    char port[XCU_SCHEMA_PORT_MIN] = {};
    char scheme[XCU_SCHEMA_SCHEME_MIN] = {};
    // A stored schema wins outright: its port and scheme are taken without a server check, so this
    // path spends nothing of the budget.
    if (read_schema(port, scheme) == 0) {
        set_port(e, port, scheme);
        xcu_log("xcu_cimom_connect :read %s,%s", e.scheme, e.port);
        return true;
    }
    if (check_within(budget, e, "5989", "https") == 0) {
        set_port(e, "5989", "https");
        return true;
    }
    // Tested after each failed probe: with the bound used up the search has to report an overrun,
    // not fall through to the next choice as if the port had refused.
    if (budget.spent()) {
        return false;
    }
    if (check_within(budget, e, "5988", "http") == 0) {
        set_port(e, "5988", "http");
        return true;
    }
    if (budget.spent()) {
        return false;
    }
    // A null host_addr is kept as nullopt and handed on as a null pointer; building a std::string
    // from it would be undefined. Like the server check, the lambda owns all it uses.
    auto discover = [slp = connect_seam().slp_discovery,
                     interfaces = host_addr ? std::optional<std::string>(host_addr) : std::nullopt,
                     address = std::string(e.address)] {
        SlpFound f;
        // Discovery gets the known address in the same buffer that it may overwrite with the one
        // it found.
        xcu_strcopy(f.address, sizeof f.address, address.c_str());
        f.rc = slp(interfaces ? interfaces->c_str() : nullptr, f.address, sizeof f.address,
                   f.http_port, XCU_TEXT_LEN, f.https_port);
        return f;
    };
    const std::optional<SlpFound> found = bounded_probe(budget, std::move(discover));
    // Comes before the look at found, so even a discovery result that arrived in time is dropped
    // once the bound is spent.
    if (budget.spent()) {
        return false;
    }
    if (found && found->rc == 0) {
        // The address must be replaced before the check below, since check_within copies e.address
        // into its probe.
        xcu_strcopy(e.address, sizeof e.address, found->address);
        if (found->https_port[0] != '\0' &&
            check_within(budget, e, found->https_port, "https") == 0) {
            set_port(e, found->https_port, "https");
            return true;
        }
        if (budget.spent()) {
            return false;
        }
        // The discovered HTTP port is taken without a server check; opening the client in connect
        // is its first test.
        set_port(e, found->http_port, "http");
        return true;
    }
    // Last resort when discovery failed or could not be watched: node indexes the table directly,
    // which holds because connect has already refused a negative node number.
    xcu_strcopy(e.address, sizeof e.address, kFixedAddress[node]);
    set_port(e, "5988", "http");
    return true;
}

// Gives up a search whose bound ran out: no client, the entry unusable, the
// mapping file's time stamp zeroed, as after a failed connection.
CMCIClient *search_overran(int node, xcu_conn_entry &e, int seconds, CMPIStatus *rc) {
    xcu_log("xcu_cimom_connect : no CIM port answered within %d s ", seconds);
    // With connected at 0 the published entry fails usable(), so the next call for this node
    // searches again instead of reusing a half-filled entry.
    e.connected = 0;
    cache_write(node, e);
    connect_seam().update_stamp(1);
    if (rc != nullptr) {
        *rc = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
    }
    return nullptr;
}

// Tries the cached entry first, and otherwise searches in a fixed order: credentials, address,
// port, client. The cache lock is held only inside cache_read and cache_write, so two threads may
// search for the same node at once; the later cache_write then stands.
CMCIClient *connect(const char *xcu_addr, const char *host_addr, const char *ipmi_path,
                    CMPIStatus *rc) {
    const ConnectSeam &ops = connect_seam();
    const int node = node_number(ipmi_path);
    if (node < 0) {
        xcu_log("xcu_cimom_connect : no node number in the device path %s ",
                ipmi_path ? ipmi_path : "");
        if (rc != nullptr) {
            *rc = CMPIStatus{CMPI_RC_ERR_INVALID_PARAMETER, nullptr};
        }
        return nullptr;
    }
    const time_t now = ops.now();
    const xcu_conn_entry cached = cache_read(node);
    if (usable(cached, now)) {
        CMCIClient *client = ops.open_client(cached.address, cached.scheme, cached.port,
                                             cached.userid, cached.password, rc);
        // A cached entry that no longer opens a client is not an error yet: control falls through
        // to a full search, whose outcome replaces the entry.
        if (client != nullptr) {
            ops.update_stamp(0);
            return client;
        }
    }

    // The search fills an entry of its own, published once the client is opened.
    xcu_conn_entry e{};
    // Credentials and address have to be in place before choose_port, because its server checks
    // log in with them.
    fill_credentials(e, ipmi_path);
    xcu_strcopy(e.address, sizeof e.address, xcu_addr);
    const int bound_seconds = read_settings().connect_search_seconds;
    // One budget covers all probes together. With a bound of 30 seconds, a first check that takes
    // 20 leaves 10 for everything after it.
    WaitBudget budget{std::chrono::seconds(bound_seconds)};
    if (!choose_port(e, host_addr, node, budget)) {
        return search_overran(node, e, bound_seconds, rc);
    }
    // The log line shows a mask in the password's place; keep e.password out of it.
    xcu_log("xcu_cimom_connect : client  %s, %s,%s,%s,%s", e.address, e.scheme, e.port, e.userid,
            kPasswordMask);

    CMCIClient *client = ops.open_client(e.address, e.scheme, e.port, e.userid, e.password, rc);
    if (client == nullptr) {
        e.connected = 0;
        cache_write(node, e);
        // The argument 1 zeroes the mapping file's time stamp, which cfgnetwork then finds older
        // than its 900-second limit, so its next run asks for a new configuration.
        ops.update_stamp(1);
        return nullptr;
    }
    e.connected = 1;
    // The clock is read again because the search may have taken many seconds since now was set;
    // the cache age counts from the opened connection.
    e.last_connect = static_cast<long>(ops.now());
    cache_write(node, e);
    ops.update_stamp(0);
    return client;
}

}  // namespace

void log_settings_note(const char *note) { xcu_log("xcu_cimom_connect : %s", note); }

}  // namespace xcu::access

extern "C" CMCIClient *util_cmciConnect_dhcp(const char *xcu_addr, const char *host_addr,
                                             const char *ipmi_path, CMPIStatus *rc) {
    // The failure value is a callable because a failure must also set rc, not just return null. It
    // is noexcept, so handling one failure can't raise another.
    const auto failed = [rc]() noexcept -> CMCIClient * {
        if (rc != nullptr) {
            *rc = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
        }
        return nullptr;
    };
    return xcu::c_guard(failed,
                        [&] { return xcu::access::connect(xcu_addr, host_addr, ipmi_path, rc); });
}

// Same behaviour as util_cmciConnect_dhcp under a second exported name, so a change there reaches
// callers of both.
extern "C" CMCIClient *util_cmciConnect(const char *xcu_addr, const char *host_addr,
                                        const char *ipmi_path, CMPIStatus *rc) {
    return util_cmciConnect_dhcp(xcu_addr, host_addr, ipmi_path, rc);
}
