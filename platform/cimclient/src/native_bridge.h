// Native constructors that the client headers cannot name: cmci.h maps
// native_new_CMPIObjectPath to newCMPIObjectPath, as sfcc's header does, so
// the faces reach the native library through these.
#ifndef XCU_CIMCLIENT_NATIVE_BRIDGE_H
#define XCU_CIMCLIENT_NATIVE_BRIDGE_H

#include <cmpift.h>

namespace xcu::cimclient {

CMPIObjectPath *native_path(const char *ns, const char *cn, CMPIStatus *rc) noexcept;
char *native_value_text(CMPIType type, const CMPIValue *value) noexcept;

}  // namespace xcu::cimclient

#endif
