// The outside calls of the CIM connection, in one table so that tests can
// count them, script them or move the clock. The defaults are the real ones:
// the client opening of xcuaccess/xcu_client.h, the credential request, SLP discovery, the mapping
// file's time stamp and time().
#pragma once

#include <ctime>

#include <CimClientLib/cmci.h>

namespace xcu::access {

struct ConnectSeam {
    // A client for address/scheme/port/credentials: HTTPS verified against the trust store, HTTP
    // plain.
    CMCIClient *(*open_client)(const char *address, const char *scheme, const char *port,
                               const char *userid, const char *password, CMPIStatus *rc);
    // The server check of check_schema: 0 when it succeeded, 1 otherwise.
    int (*check_server)(const char *address, const char *userid, const char *password,
                        const char *port, const char *scheme);
    int (*fetch_credential)(char *userid, char *password, const char *ipmi_path);
    int (*slp_discovery)(const char *if_list, char *xcu_addr, int addr_size, char *http_port,
                         int port_size, char *https_port);
    int (*update_stamp)(int mode);
    time_t (*now)();
};

// The table in use; a test may replace members and put the defaults back with reset_connect_seam.
ConnectSeam &connect_seam();
void reset_connect_seam();

}  // namespace xcu::access
