// The link to one node's XCU, probed as the CIM connection would find it but
// without its side effects: SLP over the host side of the link, the
// credentials over IPMI (or the settings' fallback), and each CIM port with
// its scheme, HTTPS with the XCU's certificate checked.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <CimClientLib/cmci.h>

#include "overview.h"
#include "xcu/cmpi_util.h"
#include "xcu/settings_file.h"
#include "xcu/strcopy.h"
#include "xcuaccess/credential.h"
#include "xcuaccess/xcu_client.h"
#include "xcuaccess/xcu_cimom_connect.h"
#include "xcuaccess/xcu_discovery.h"

namespace xcu::overview {

namespace {

// The SLP searches print what they find; the overview shows it in its own form.
class QuietStdout {
   public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

   private:
    int saved_ = -1;
};

struct Credentials {
    char userid[XCU_CONN_CRED_LEN] = {};
    char password[XCU_CONN_CRED_LEN] = {};
    ~Credentials() {
        explicit_bzero(userid, sizeof userid);
        explicit_bzero(password, sizeof password);
    }
};

std::string credentials_of(const MapNode &n, Credentials &c) {
    if (util_get_xcu_credential(c.userid, c.password, n.ipmi_path.c_str()) == 0) {
        return "in-band";
    }
    const XcuSettings settings = read_settings();
    if (settings.fallback_userid.empty()) {
        return "none";
    }
    xcu_strcopy(c.userid, sizeof c.userid, settings.fallback_userid);
    xcu_strcopy(c.password, sizeof c.password, settings.fallback_password);
    return "fallback";
}

// The client library tells a refused certificate only in its message.
bool certificate_message(std::string_view message) {
    return message.find("certificate") != std::string_view::npos ||
           message.find("SSL") != std::string_view::npos;
}

std::string text_property(const CMPIInstance *inst, const char *name) {
    const CMPIData d = inst->ft->getProperty(inst, name, nullptr);
    const char *text = (d.state & CMPI_nullValue) == 0 ? chars_of(d) : nullptr;
    return text != nullptr ? text : "";
}

// The server check of the CIM connection (CIM_SoftwareIdentity in
// root/cimv2), keeping what it lists.
PortCheck check_port(const MapNode &n, const Credentials &c, const char *port, const char *scheme,
                     std::vector<Firmware> &firmware) {
    PortCheck check;
    check.port = port;
    check.scheme = scheme;
    CMPIStatus status{CMPI_RC_OK, nullptr};
    const auto client = own(xcu::access::open_xcu_client(n.xcu_addr.c_str(), scheme, port, c.userid,
                                                         c.password, &status));
    CmpiOwner<CMPIEnumeration> found;
    if (client) {
        own(status.msg);
        status = CMPIStatus{CMPI_RC_OK, nullptr};
        const auto path = own(newCMPIObjectPath("root/cimv2", "CIM_SoftwareIdentity", nullptr));
        if (path) {
            found = own(client->ft->enumInstances(client.get(), path.get(), 0, nullptr, &status));
        }
    }
    const auto message = own(status.msg);
    if (!client || !found || status.rc != CMPI_RC_OK) {
        check.error = message ? text_of(message.get()) : "no client";
        check.certificate_refused =
            std::strcmp(scheme, "https") == 0 && certificate_message(check.error);
        return check;
    }
    check.answered = true;
    if (!firmware.empty()) {
        return check;
    }
    while (found->ft->hasNext(found.get(), nullptr)) {
        const CMPIInstance *inst = found->ft->getNext(found.get(), nullptr).value.inst;
        if (inst != nullptr) {
            firmware.push_back({text_property(inst, "InstanceID"), text_property(inst, "Name"),
                                text_property(inst, "VersionString")});
        }
    }
    std::sort(firmware.begin(), firmware.end(),
              [](const Firmware &a, const Firmware &b) { return a.instance_id < b.instance_id; });
    return check;
}

}  // namespace

NodeLink check_link(const MapNode &n) {
    NodeLink link;
    {
        char addr[XCU_TEXT_LEN] = {};
        char http[XCU_TEXT_LEN] = {};
        char https[XCU_TEXT_LEN] = {};
        const QuietStdout quiet;
        link.slp_answered = util_init_slp_discovery(n.host_addr.c_str(), addr, sizeof addr, http,
                                                    sizeof http, https) == 0;
        link.slp_xcu_addr = addr;
        link.slp_http_port = http;
        link.slp_https_port = https;
    }
    Credentials c;
    link.credentials = credentials_of(n, c);
    // The fixed ports first, as the CIM connection tries them, then what SLP announced.
    std::vector<std::pair<std::string, const char *>> ports = {{"5989", "https"}, {"5988", "http"}};
    if (!link.slp_https_port.empty() && link.slp_https_port != "5989") {
        ports.emplace_back(link.slp_https_port, "https");
    }
    if (!link.slp_http_port.empty() && link.slp_http_port != "5988") {
        ports.emplace_back(link.slp_http_port, "http");
    }
    for (const auto &[port, scheme] : ports) {
        link.ports.push_back(check_port(n, c, port.c_str(), scheme, link.firmware));
    }
    return link;
}

}  // namespace xcu::overview
