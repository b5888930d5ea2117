/*
 * Controller CIM connection: opens a CIM client connection to a node's XCU,
 * with the XCU's in-band credentials (or the installation's fallback
 * credentials), the port and scheme that answer, a per-node cache of what
 * worked (240 seconds), and the port file /etc/cim/zav/schemaport shared by
 * all processes.
 *
 * Conventions
 *  - Addresses and device paths are the caller's 20-byte texts from the node
 *    table (nodemap.h). The node number is the last character of the IPMI
 *    device path, a digit 0 to 3; any other path gives a null client, with
 *    status CMPI_RC_ERR_INVALID_PARAMETER, and touches no cache entry.
 *  - The returned client belongs to the caller, who releases it (CMRelease);
 *    the caller's status may be null and receives what the client library
 *    reported (its msg, when set, belongs to the caller).
 *  - HTTPS connections verify the XCU's certificate chain and its name
 *    against the trust store of the settings file /etc/cim/zav/settings.conf
 *    (default: the build's XCU_DEFAULT_TRUST_STORE). HTTP is plain.
 *  - Every outcome renews (usable connection) or zeroes (failed connection)
 *    the time stamp of the node mapping file.
 *  - Threads: any number of threads may call these functions at once; the
 *    cache is process-wide and its entries are guarded, the clients returned
 *    are never shared.
 */
#ifndef XCUACCESS_XCU_CIMOM_CONNECT_H
#define XCUACCESS_XCU_CIMOM_CONNECT_H

#include <CimClientLib/cmci.h>

#include "xcuaccess/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User ID and password of the cache: 8 characters and a terminator. */
#define XCU_CONN_CRED_LEN 9
/* The scheme text of the cache: "http" or "https". */
#define XCU_CONN_SCHEME_LEN 22
/* Out buffers of read_schema: "5989" or "5988", "https" or "http". */
#define XCU_SCHEMA_PORT_MIN 5
#define XCU_SCHEMA_SCHEME_MIN 6
/* An entry of the cache is reused for fewer than this many seconds. */
#define XCU_CONN_CACHE_SECONDS 240

/* One node's entry of the connection cache xcu_conn_data. */
typedef struct xcu_conn_entry {
    char userid[XCU_CONN_CRED_LEN];
    char password[XCU_CONN_CRED_LEN];
    char address[XCU_TEXT_LEN];
    char port[XCU_TEXT_LEN];
    char scheme[XCU_CONN_SCHEME_LEN];
    int connected;     /* 1 after a connection was opened from it, 0 after a failure */
    long last_connect; /* when that connection was opened, seconds since the epoch */
} xcu_conn_entry;

/*
 * A client for the XCU of the node named by ipmi_path, found as described
 * above, or null. host_addr is the host side of the node's link (used for
 * SLP discovery). util_cmciConnect forwards to util_cmciConnect_dhcp.
 */
CMCIClient *util_cmciConnect(const char *xcu_addr, const char *host_addr, const char *ipmi_path,
                             CMPIStatus *rc);
CMCIClient *util_cmciConnect_dhcp(const char *xcu_addr, const char *host_addr,
                                  const char *ipmi_path, CMPIStatus *rc);

/*
 * Server check: enumerates CIM_SoftwareIdentity in root/cimv2. 0 when it
 * succeeded (the port is then written to the port file), 1 otherwise.
 */
int check_schema(const char *address, const char *userid, const char *password, const char *port,
                 const char *scheme);

/*
 * The port file: port (at least 5 bytes) and scheme (at least 6 bytes) from
 * its first line, 0 when usable ("5989..." gives 5989/https, "5988..."
 * 5988/http), 1 otherwise with both untouched.
 */
int read_schema(char *port, char *scheme);
/* Writes the port text whole, without a line end: 0, or 1 when the file can't be created. */
int write_schema(const char *port);

#ifdef __cplusplus
}
#endif

#endif
