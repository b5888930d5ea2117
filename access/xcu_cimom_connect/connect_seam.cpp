/*
 * Holds the one table of outside calls and the real client opening it starts with. Callers go
 * through connect_seam each time, so a replaced member takes effect at the next call. For https
 * the client opening first reads the settings, to pass on the trust store.
 */
#include "connect_seam.h"

#include "xcu/settings_file.h"
#include "xcu/text.h"
#include "xcuaccess/credential.h"
#include "xcuaccess/nodemap.h"
#include "xcuaccess/xcu_client.h"
#include "xcuaccess/xcu_cimom_connect.h"
#include "xcuaccess/xcu_discovery.h"

namespace xcu::access {

namespace {

time_t wall_clock() { return time(nullptr); }

// Filled by position, so the order here must follow the members of ConnectSeam.
ConnectSeam defaults() {
    return ConnectSeam{open_xcu_client,         check_schema,    util_get_xcu_credential,
                       util_init_slp_discovery, updatetimestamp, wall_clock};
}

ConnectSeam seam = defaults();

}  // namespace

CMCIClient *open_xcu_client(const char *address, const char *scheme, const char *port,
                            const char *userid, const char *password, CMPIStatus *rc) {
    if (scheme != nullptr && equals_ignore_case(scheme, "https")) {
        // The XCU's certificate chain and name are checked against the configured trust store.
        const XcuSettings settings = read_settings();
        // The two null arguments are the client certificate and key: the login is by user ID and
        // password alone.
        return cmciConnect2(address, scheme, port, userid, password, CMCI_VERIFY_PEER,
                            settings.trust_store.c_str(), nullptr, nullptr, rc);
    }
    return cmciConnect(address, scheme, port, userid, password, rc);
}

ConnectSeam &connect_seam() { return seam; }

// Assigns in place, so references taken earlier from connect_seam see the defaults again.
void reset_connect_seam() { seam = defaults(); }

}  // namespace xcu::access
