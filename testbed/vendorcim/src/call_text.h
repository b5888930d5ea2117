// The text of an installation service call as calls.log records it: one
// line of tab-separated fields, the namespace, the path of the service, the
// method and each argument as name=value, in name order, so that a line
// says the same whatever order the caller added its arguments in.
#pragma once

#include <cmpidt.h>
#include <cmpift.h>

#include <string>
#include <string_view>

namespace xcu::testbed::vendorcim {

// "text" with backslash, quote and control characters escaped (\\, \", \n,
// \t, \r, \xHH), so that a value never breaks its line or its field.
std::string quoted(std::string_view text);

// Class.Key=value,... with the keys in name order; namespace and "ns:" in front
// when with_namespace.
std::string path_text(const CMPIObjectPath *op, bool with_namespace);

// A value: a quoted text, a number, true/false, a path, {a,b} for arrays, NULL.
std::string data_text(const CMPIData &d);

std::string call_line(const CMPIObjectPath *service, std::string_view method, const CMPIArgs *in);

}  // namespace xcu::testbed::vendorcim
