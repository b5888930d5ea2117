// The discovery searches: each opens its own SLP handle, limits it to the
// caller's interfaces and closes it before returning.
#include <cstdio>
#include <cstring>

#include "xcu/strcopy.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_discovery.h"

namespace {

// The host side of node 0's link, searched when the caller names none.
constexpr const char *kDefaultInterface = "169.254.95.120";
constexpr const char *kTypeGen1 = "management-hardware.ZAV:xcu";
constexpr const char *kTypeGen2 = "management-hardware.ZAV:xcu2";
constexpr const char *kLinkLocal = "169.254";

// Every handle is synchronous, with the empty language tag.
class Session {
   public:
    // SLP_FALSE asks for a synchronous handle: the callbacks have finished when a find call
    // returns, so results can be read at once and the cookies may live on the caller's stack. A
    // failed open leaves the handle null, so callers must test open() before any other call.
    Session() {
        if (SLPOpen("", SLP_FALSE, &handle_) != SLP_OK) {
            handle_ = nullptr;
        }
    }
    ~Session() {
        if (handle_ != nullptr) {
            SLPClose(handle_);
        }
    }
    // A copy would close the same handle twice.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool open() const { return handle_ != nullptr; }
    bool associate(const char *if_list) { return SLPAssociateIFList(handle_, if_list) == SLP_OK; }
    SLPError find_services(const char *type, char *url) {
        return SLPFindSrvs(handle_, type, "", "", util_slp_srv_callback, url);
    }
    SLPError find_attributes(const char *url, SLPAttrCallback *cb, slp_ports *ports) {
        return SLPFindAttrs(handle_, url, "", "", cb, ports);
    }

   private:
    SLPHandle handle_ = nullptr;
};

const char *shown(const char *s) { return s != nullptr ? s : "(null)"; }

// Looks for the first generation's type, then the second's. 1 or 2, or 0.
int find_xcu(Session &s, char *url) {
    // SLP_OK alone says only that the search ran; the URL shows whether the callback kept
    // anything. The caller must therefore pass an empty buffer.
    if (s.find_services(kTypeGen1, url) == SLP_OK && url[0] != '\0') {
        return 1;
    }
    if (s.find_services(kTypeGen2, url) == SLP_OK && url[0] != '\0') {
        return 2;
    }
    return 0;
}

// Lets callers pass null or a size of 0 for a result they don't want.
void copy_out(char *dst, int size, const char *src) {
    if (dst != nullptr && size > 0) {
        xcu_strcopy(dst, size_t(size), src);
    }
}

}  // namespace

// Finds the XCU's service, takes the address from its URL, then asks that URL for its ports.
// Returns 0 when at least one port was found; the other may come back empty. port_size holds for
// both port buffers, which are written only on success.
extern "C" int util_init_slp_discovery(const char *if_list, char *xcu_addr, int addr_size,
                                       char *http_port, int port_size, char *https_port) {
    char url[XCU_SLP_URL_LEN] = {};
    slp_ports ports{};
    // Clears the address first, so a failure before the service is found doesn't leave an old one
    // behind.
    copy_out(xcu_addr, addr_size, "");
    Session s;
    if (!s.open()) {
        return -1;
    }
    if (!s.associate(if_list != nullptr && *if_list != '\0' ? if_list : kDefaultInterface)) {
        return -1;
    }
    int generation = find_xcu(s, url);
    if (generation == 0) {
        return -1;
    }
    const char *addr = std::strstr(url, kLinkLocal);
    if (addr == nullptr) {
        return -1;
    }
    copy_out(xcu_addr, addr_size, addr);
    // The generation decides how the attribute list is written, and so which callback can read it.
    SLPError err =
        s.find_attributes(url, generation == 1 ? util_attr_callback : util_attr_callback_2, &ports);
    if (err != SLP_OK || (ports.http_port[0] == '\0' && ports.https_port[0] == '\0')) {
        return -1;
    }
    copy_out(http_port, port_size, ports.http_port);
    copy_out(https_port, port_size, ports.https_port);
    return 0;
}

// Shows what answers to a service type: the callback does the printing and the URL it keeps is
// dropped. A null if_list leaves the handle's interfaces unrestricted. Returns 0 once the search
// was made, whatever it found.
extern "C" int util_find_service(const char *if_list, const char *service_type) {
    Session s;
    if (!s.open()) {
        std::printf("SLPOpen fail : %s \n", shown(if_list));
        return -1;
    }
    if (if_list != nullptr && !s.associate(if_list)) {
        std::printf("SLPAssociateIFList fail : %s \n", if_list);
        return -1;
    }
    char url[XCU_SLP_URL_LEN] = {};
    s.find_services(service_type, url);
    return 0;
}

// Like util_find_service, but for the attributes of one URL. The list is printed whatever its
// form, while the ports read from it are dropped.
extern "C" int util_find_attr(const char *if_list, const char *service_url) {
    Session s;
    if (!s.open()) {
        std::printf("SLPOpen fail : %s \n", shown(if_list));
        return -1;
    }
    if (if_list != nullptr && !s.associate(if_list)) {
        std::printf("SLPAssociateIFList fail : %s \n", if_list);
        return -1;
    }
    slp_ports ports{};
    s.find_attributes(service_url, util_attr_callback, &ports);
    return 0;
}

// The address half of util_init_slp_discovery, without the port search. No default interface is
// put in for the caller, and on failure xcu_addr is left untouched.
extern "C" int util_xcu_addr_slp_discovery(const char *if_list, char *xcu_addr, int addr_size) {
    char url[XCU_SLP_URL_LEN] = {};
    Session s;
    if (!s.open() || !s.associate(if_list)) {
        return -1;
    }
    if (find_xcu(s, url) == 0) {
        return -1;
    }
    const char *addr = std::strstr(url, kLinkLocal);
    if (addr == nullptr) {
        return -1;
    }
    copy_out(xcu_addr, addr_size, addr);
    // Logs the caller's copy when there is one, otherwise the address found in the URL.
    xcu_log("slp xcu ip is  %s", xcu_addr != nullptr && addr_size > 0 ? xcu_addr : addr);
    return 0;
}
