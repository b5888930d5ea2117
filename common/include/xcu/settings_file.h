// The installation-time settings file /etc/cim/zav/settings.conf: the
// fallback user ID and password for an XCU whose credential request fails,
// and the trust store for the XCU's TLS certificate.
//
// Format: one "key = value" per line; blank lines and lines starting with '#'
// are ignored; blanks around key and value are dropped.
//
//   fallback_userid = <at most 8 characters>
//   fallback_password = <at most 8 characters>
//   trust_store = <path of a PEM file of CA certificates>
//   connect_search_seconds = <1 to 86400: bound on the whole search for an
//                             XCU's CIM port; 120 when absent>
//   command_timeout_seconds = <1 to 86400: bound on every command the
//                              product runs; 300 when absent>
//
// The file holds a password, so it is used only when it is a regular file
// owned by root that nobody else may read or write (no group or other
// permission bits); otherwise it counts as missing and the refusal is told.
#pragma once

#include <cstddef>
#include <string>

namespace xcu {

// Longest fallback user ID or password: the XCU's credentials are 8 characters.
inline constexpr size_t kSettingsCredentialMax = 8;
// Bounds in seconds when the file names none, and the largest accepted.
inline constexpr int kDefaultConnectSearchSeconds = 120;
inline constexpr int kDefaultCommandTimeoutSeconds = 300;
inline constexpr int kSettingsSecondsMax = 86400;

struct XcuSettings {
    std::string fallback_userid;  // empty: none configured
    std::string fallback_password;
    std::string trust_store;  // never empty: XCU_DEFAULT_TRUST_STORE when the file names none
    int connect_search_seconds = kDefaultConnectSearchSeconds;
    int command_timeout_seconds = kDefaultCommandTimeoutSeconds;
};

// Told of a file not used or a value ignored, as one line for a log
// ("settings file <path> is not private to root, not used"). The fallback
// credentials of the CIM connection log it; the trust-store lookup of an HTTPS
// client passes none, so that neither the connection's fixed log lines nor
// cimprobe's silence change.
using SettingsNote = void (*)(const char *note);

// Reads the file at path (the product's XCU_SETTINGS_PATH by default).
XcuSettings read_settings(const char *path = nullptr, SettingsNote note = nullptr);

}  // namespace xcu
