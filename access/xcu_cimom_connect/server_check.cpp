// The server check: does the XCU's CIM server answer an enumeration of
// CIM_SoftwareIdentity in root/cimv2 on this port and scheme?
#include "connect_seam.h"
#include "xcu/c_guard.h"
#include "xcu/cmpi_util.h"
#include "xcu/password_mask.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_cimom_connect.h"

namespace {

using xcu::kPasswordMask;
using xcu::own;
using xcu::access::connect_seam;

// Connects, asks for the enumeration and judges by the status code alone, so an empty enumeration
// counts as an answer too. Returns 0 on success, otherwise 1. The client is declared before the
// path and the enumeration, so it is released after them.
int check(const char *address, const char *userid, const char *password, const char *port,
          const char *scheme) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    int result = 1;
    const auto client =
        own(connect_seam().open_client(address, scheme, port, userid, password, &status));
    if (client) {
        const auto path = own(newCMPIObjectPath("root/cimv2", "CIM_SoftwareIdentity", nullptr));
        xcu::CmpiOwner<CMPIEnumeration> found;
        if (path) {
            found = own(client->ft->enumInstances(client.get(), path.get(), 0, nullptr, &status));
        } else {
            // The status may still be OK from the connect; without this a missing path would pass
            // as success.
            status.rc = CMPI_RC_ERR_FAILED;
        }
        if (status.rc == CMPI_RC_OK) {
            xcu_log("check_schema : it is ok %s:%s:%s:%s:%s ", address, userid, kPasswordMask, port,
                    scheme);
            // Leaves the port for read_schema to find; a failed write doesn't change the result.
            write_schema(port);
            result = 0;
        }
    }
    xcu_log("check_schema : out   000000");
    const auto message = own(status.msg);
    return result;
}

}  // namespace

extern "C" int check_schema(const char *address, const char *userid, const char *password,
                            const char *port, const char *scheme) {
    xcu_log("check_schema:enter ");
    // Null stops here, before the client opening and the log see it. The closing log line is
    // repeated because check, which writes it otherwise, isn't reached.
    if (address == nullptr || userid == nullptr || password == nullptr || port == nullptr ||
        scheme == nullptr) {
        xcu_log("check_schema : out   000000");
        return 1;
    }
    return xcu::c_guard(1, [&] { return check(address, userid, password, port, scheme); });
}
