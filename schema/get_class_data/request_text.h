// The texts of one GetClass request: the CIM-XML document and the value of
// the CIMObject header, both from the namespace's segments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "xcuschema/limits.h"

namespace xcu::schema {

// The document in doc (terminated); its length, or -1 when it does not fit,
// a segment has more than XCU_NS_SEGMENT_LEN - 1 characters, or a name is
// not a CIM name.
long request_document(std::string_view ns, std::string_view class_name,
                      char (&doc)[XCU_REQUEST_DOC_LEN]);

// The namespace with every "/" written as "%2F" (false under the same segment rule).
bool cim_object(std::string_view ns, std::string &out);

}  // namespace xcu::schema
