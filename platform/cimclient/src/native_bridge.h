// Native constructors that the client headers cannot name: cmci.h maps
// native_new_CMPIObjectPath to newCMPIObjectPath, as sfcc's header does, so
// the faces reach the native library through these.
#ifndef XCU_CIMCLIENT_NATIVE_BRIDGE_HPP
#define XCU_CIMCLIENT_NATIVE_BRIDGE_HPP

#include <cmpift.h>

namespace cimclient {

CMPIObjectPath *nativePath(const char *ns, const char *cn, CMPIStatus *rc) noexcept;
char *nativeValueText(CMPIType type, const CMPIValue *value) noexcept;

}  // namespace cimclient

#endif
