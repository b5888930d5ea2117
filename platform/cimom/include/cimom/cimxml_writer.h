// Encoding of CIM-XML response elements (DSP0201): classes from the
// repository model, instances, paths and values from CMPI objects. Every text
// is escaped; a value that XML can't carry (control characters) is replaced.
#pragma once

#include <cmpift.h>

#include <string>
#include <string_view>
#include <vector>

#include "cimom/cim_class.h"

namespace xcu::cimom {

void xml_escape(std::string& out, std::string_view text);

// CIM-XML TYPE name of a CMPI type without its array bit ("string" ...);
// empty for types CIM-XML can't carry.
std::string_view cmpi_type_name(CMPIType type);

void write_class(std::string& out, const CimClass& c, bool include_class_origin);
void write_classname(std::string& out, std::string_view name);

// Text form of one non-array, non-reference value; false when it has none.
bool value_text(const CMPIData& d, std::string& text);

// INSTANCENAME of a path (its class and keys).
void write_instancename(std::string& out, const CMPIObjectPath* op);
// INSTANCEPATH: host, namespace and INSTANCENAME.
void write_instancepath(std::string& out, const CMPIObjectPath* op, std::string_view host);
// INSTANCE with its properties; `properties` (null-terminated list) limits them.
void write_instance(std::string& out, const CMPIInstance* inst, const char* const* properties);
// VALUE, VALUE.ARRAY or VALUE.REFERENCE for a CMPIData (nothing for null).
void write_value(std::string& out, const CMPIData& d);

}  // namespace xcu::cimom
