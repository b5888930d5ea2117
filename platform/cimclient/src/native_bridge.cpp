/*
 * Hands each call with its arguments straight to the native library and returns the result
 * unchanged.
 */
#include "native_bridge.h"

#include "xcunative/objects.h"

namespace xcu::cimclient {

CMPIObjectPath *native_path(const char *ns, const char *cn, CMPIStatus *rc) noexcept {
    return native_new_CMPIObjectPath(ns, cn, rc);
}

char *native_value_text(CMPIType type, const CMPIValue *value) noexcept {
    return native_value_to_chars(type, value);
}

}  // namespace xcu::cimclient
