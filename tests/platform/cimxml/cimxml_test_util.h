// Helpers of the CIM-XML tests: owned native objects and readable values.
#ifndef XCU_TESTS_CIMXML_TEST_UTIL_H
#define XCU_TESTS_CIMXML_TEST_UTIL_H

#include "xcucimxml/cimxml.h"
#include "xcunative/objects.h"

#include <cstdlib>
#include <string>

namespace xcu::test {

using xcu::cimxml::Owned;

inline std::string text(const CMPIString *s) {
    return s && s->hdl ? std::string(static_cast<const char *>(s->hdl)) : std::string("<null>");
}

inline Owned<CMPIObjectPath> path(const char *ns, const char *cls) {
    return Owned<CMPIObjectPath>(native_new_CMPIObjectPath(ns, cls, nullptr));
}

// The text form of a value for comparisons ("<null>" for null values).
inline std::string show(const CMPIData &d) {
    if (d.state & CMPI_nullValue)
        return "<null>";
    char *t = native_value_to_chars(d.type, &d.value);
    std::string s = t ? t : "<no text>";
    std::free(t);
    return s;
}

}  // namespace xcu::test

#endif
