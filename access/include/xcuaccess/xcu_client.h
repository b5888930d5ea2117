// Opening a CIM client to an XCU as the controller CIM connection does, for
// the product's own C++ tools: HTTPS verified against the trust store of the
// settings file (xcu/settings_file.h), HTTP plain. The client belongs to the
// caller, as with cmciConnect.
#pragma once

#include <CimClientLib/cmci.h>

namespace xcu::access {

CMCIClient *open_xcu_client(const char *address, const char *scheme, const char *port,
                            const char *userid, const char *password, CMPIStatus *rc);

}  // namespace xcu::access
