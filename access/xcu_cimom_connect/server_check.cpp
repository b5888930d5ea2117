// The server check: does the XCU's CIM server answer an enumeration of
// CIM_SoftwareIdentity in root/cimv2 on this port and scheme?
#include "connect_seam.h"
#include "password_mask.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_cimom_connect.h"

namespace {

using xcuaccess::internal::connect_seam;
using xcuaccess::internal::kPasswordMask;

template <typename T>
void release(T *object) {
    if (object != nullptr) {
        object->ft->release(object);
    }
}

int check(const char *address, const char *userid, const char *password, const char *port,
          const char *scheme) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    CMPIObjectPath *path = nullptr;
    CMPIEnumeration *found = nullptr;
    int result = 1;
    CMCIClient *client =
        connect_seam().open_client(address, scheme, port, userid, password, &status);
    if (client != nullptr) {
        path = newCMPIObjectPath("root/cimv2", "CIM_SoftwareIdentity", nullptr);
        if (path != nullptr) {
            found = client->ft->enumInstances(client, path, 0, nullptr, &status);
        } else {
            status.rc = CMPI_RC_ERR_FAILED;
        }
        if (status.rc == CMPI_RC_OK) {
            xcu_log("check_schema : it is ok %s:%s:%s:%s:%s ", address, userid, kPasswordMask, port,
                    scheme);
            write_schema(port);
            result = 0;
        }
    }
    xcu_log("check_schema : out   000000");
    release(found);
    release(path);
    release(status.msg);
    release(client);
    return result;
}

}  // namespace

extern "C" int check_schema(const char *address, const char *userid, const char *password,
                            const char *port, const char *scheme) {
    xcu_log("check_schema:enter ");
    if (address == nullptr || userid == nullptr || password == nullptr || port == nullptr ||
        scheme == nullptr) {
        xcu_log("check_schema : out   000000");
        return 1;
    }
    try {
        return check(address, userid, password, port, scheme);
    } catch (...) {
        return 1;
    }
}
