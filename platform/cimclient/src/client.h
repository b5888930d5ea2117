// The client object: sfcc's private layout (CMCIClient, then its
// CMCIClientData and CMCICredentialData, then the connection) with the
// CMCIClientFT table of every operation.
#ifndef XCU_CIMCLIENT_CLIENT_H
#define XCU_CIMCLIENT_CLIENT_H

#include "transport.h"

#include <CimClientLib/cmci.h>

namespace xcu::cimclient {

// The arguments of cmciConnect2 as given (NULLs included). Throws Failure
// for a scheme other than http or https.
CMCIClient *new_client(const char *hn, const char *scheme, const char *port, const char *user,
                       const char *pwd, int verifyMode, const char *trustStore,
                       const char *certFile, const char *keyFile);

// The transport of a client made by new_client (tests set its time-outs).
Transport &transport_of(CMCIClient *cl);

}  // namespace xcu::cimclient

#endif
