#include "native_bridge.hpp"

#include <xcunative.h>

namespace cimclient {

CMPIObjectPath *nativePath(const char *ns, const char *cn, CMPIStatus *rc) noexcept {
    return native_new_CMPIObjectPath(ns, cn, rc);
}

char *nativeValueText(CMPIType type, const CMPIValue *value) noexcept {
    return native_value_to_chars(type, value);
}

}  // namespace cimclient
