// What the test providers share beyond the platform's support header: the
// status of a failure with its message, and the names and keys of paths.
#pragma once

#include <cmpift.h>

#include <string>

#include "xcunative/support.h"

namespace xcu::testbed::providers {

using native::guard_status;
using native::Owned;
using native::text_of;

inline CMPIStatus ok() { return native::status(CMPI_RC_OK); }

inline CMPIStatus fail(const CMPIBroker *mb, CMPIrc rc, const char *text) {
    return native::status(rc, mb->eft->newString(mb, text, nullptr));
}

inline std::string class_of(const CMPIObjectPath *op) {
    return std::string(text_of(op->ft->getClassName(op, nullptr)));
}
inline std::string ns_of(const CMPIObjectPath *op) {
    return std::string(text_of(op->ft->getNameSpace(op, nullptr)));
}

inline std::string key_string(const CMPIObjectPath *op, const char *name) {
    CMPIStatus rc{};
    CMPIData d = op->ft->getKey(op, name, &rc);
    if (rc.rc != CMPI_RC_OK || d.type != CMPI_string)
        return "";
    return std::string(text_of(d.value.string));
}

}  // namespace xcu::testbed::providers
