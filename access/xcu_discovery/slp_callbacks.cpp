// The SLP callbacks of the discovery searches: each prints what the XCU
// advertised and keeps what the discovery needs. They never stop a search.
#include <cstdio>
#include <cstring>

#include "attr_value.h"
#include "xcu/strcopy.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_discovery.h"

namespace {

using xcu::access::discovery::value_in_colons;
using xcu::access::discovery::value_in_parens;

// glibc prints a null text as "(null)"; the last call of a search has one.
const char *shown(const char *s) { return s != nullptr ? s : "(null)"; }

// The last call counts too if it carries text; other error codes make the text unusable.
bool usable(const char *text, SLPError err) {
    return text != nullptr && (err == SLP_OK || err == SLP_LAST_CALL);
}

// Stores a value only when it is present and not empty; a longer one is cut
// to the buffer.
template <size_t N>
void keep(char (&dst)[N], std::optional<std::string_view> value) {
    // Skipping absent and empty values means that a later call without the port doesn't wipe one
    // stored by an earlier call.
    if (value && !value->empty()) {
        xcu_strcopy(dst, N, *value);
    }
}

}  // namespace

// The cookie must be a buffer of XCU_SLP_URL_LEN characters. Only URLs containing the link-local
// prefix are stored, and each one overwrites the last, so the final match of a search wins. With
// no match the buffer stays as it was, which is how find_xcu tells that nothing was found.
extern "C" SLPBoolean util_slp_srv_callback(SLPHandle, const char *srv_url, unsigned short,
                                            SLPError err_code, void *cookie) {
    xcu_log("util_slp_srv_callback  %s", shown(srv_url));
    std::printf("util_slp_srv_callback:  %s  \n", shown(srv_url));
    if (usable(srv_url, err_code) && cookie != nullptr &&
        std::strstr(srv_url, "169.254") != nullptr) {
        xcu_strcopy(static_cast<char *>(cookie), XCU_SLP_URL_LEN, srv_url);
    }
    // SLP_TRUE asks the library for further results.
    return SLP_TRUE;
}

// Reads first-generation lists, with a slp_ports as the cookie:
// "(cimxml-port-https=5989),(cimxml-port-http=5988)" stores 5989 and 5988. A port that isn't
// advertised keeps its earlier content.
extern "C" SLPBoolean util_attr_callback(SLPHandle, const char *attr_list, SLPError err_code,
                                         void *cookie) {
    xcu_log("util_attr_callback attrlist %s", shown(attr_list));
    std::printf("util_attr_callback attrlist: %s  \n", shown(attr_list));
    auto *ports = static_cast<slp_ports *>(cookie);
    if (usable(attr_list, err_code) && ports != nullptr) {
        keep(ports->https_port, value_in_parens(attr_list, "cimxml-port-https"));
        // The https name begins with the http name. Without the exclusion, a list with the https
        // entry first would give 5989 as the http port.
        keep(ports->http_port, value_in_parens(attr_list, "cimxml-port-http", "cimxml-port-https"));
        xcu_log("util_attr_callback  out is %s  ,%s", ports->https_port, ports->http_port);
    }
    return SLP_TRUE;
}

// The second-generation counterpart, for values between colons: "cimxml-https:5989:" stores 5989.
// The cookie and the handling of missing ports are the same as in util_attr_callback.
extern "C" SLPBoolean util_attr_callback_2(SLPHandle, const char *attr_list, SLPError err_code,
                                           void *cookie) {
    xcu_log("util_attr_callback attrlist %s", shown(attr_list));
    std::printf("util_attr_callback attrlist: %s \n", shown(attr_list));
    auto *ports = static_cast<slp_ports *>(cookie);
    if (usable(attr_list, err_code) && ports != nullptr) {
        keep(ports->https_port, value_in_colons(attr_list, "cimxml-https"));
        keep(ports->http_port, value_in_colons(attr_list, "cimxml-http", "cimxml-https"));
        xcu_log("util_attr_callback  out is %s  ,%s", ports->https_port, ports->http_port);
    }
    return SLP_TRUE;
}

// The cookie is a text buffer of XCU_TEXT_LEN characters, not a slp_ports. Unlike the port
// callbacks it also copies an empty value, so "(usb-ip-address=)" replaces what was there; an
// absent value changes nothing.
extern "C" SLPBoolean util_usb_ip_attr_callback(SLPHandle, const char *attr_list, SLPError err_code,
                                                void *cookie) {
    xcu_log("util_attr_callback attrlist %s", shown(attr_list));
    if (usable(attr_list, err_code) && cookie != nullptr) {
        auto value = value_in_parens(attr_list, "usb-ip-address");
        if (value) {
            xcu_strcopy(static_cast<char *>(cookie), XCU_TEXT_LEN, *value);
        }
    }
    return SLP_TRUE;
}
