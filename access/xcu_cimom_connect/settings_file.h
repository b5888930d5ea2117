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
//
// The file holds a password, so it is used only when it is a regular file
// owned by root that nobody else may read or write (no group or other
// permission bits); otherwise it counts as missing and the refusal is logged.
#pragma once

#include <string>

namespace xcuaccess::internal {

struct XcuSettings {
    std::string fallback_userid;  // empty: none configured
    std::string fallback_password;
    std::string trust_store;  // never empty: XCU_DEFAULT_TRUST_STORE when the file names none
};

// How read_settings reports a file it does not use and values it ignores.
enum class SettingsLog {
    on,   // in the diagnostic log (the fallback credentials of the CIM connection)
    off,  // not at all: the trust store of every HTTPS client, so that neither the
          // connection's fixed log lines nor cimprobe's silence change
};

// Reads the file at path (the product's XCU_SETTINGS_PATH by default).
XcuSettings read_settings(const char *path = nullptr, SettingsLog log = SettingsLog::on);

}  // namespace xcuaccess::internal
