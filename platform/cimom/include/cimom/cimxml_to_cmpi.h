// Conversion of decoded CIM-XML (paths, instances, parameters) into native
// CMPI objects. Types come from the XML where it names them, else from the
// class in the repository, else the text is taken as a string. Conversion
// failures (a value that does not read as its type) are reported as
// CMPI_RC_ERR_INVALID_PARAMETER with a text.
#pragma once

#include <cmpift.h>

#include <string>
#include <vector>

#include "cimom/class_repository.h"
#include "cimom/cimxml_request.h"
#include "cimom/cmpi_ptr.h"

namespace xcu::cimom {

struct Conversion {
    bool ok = true;
    std::string error;
};

CmpiPtr<CMPIObjectPath> to_cmpi_path(const XmlObjectPath& p, const std::string& default_ns,
                                     const ClassRepository& repo, Conversion& c);
CmpiPtr<CMPIInstance> to_cmpi_instance(const XmlInstance& inst, const std::string& ns,
                                       const ClassRepository& repo, Conversion& c);
// The in parameters of a method call; types from PARAMTYPE or the method's
// declaration.
CmpiPtr<CMPIArgs> to_cmpi_args(const std::vector<XmlParamValue>& params, const std::string& ns,
                               const std::string& cls, const std::string& method, const ClassRepository& repo,
                               Conversion& c);

// Reads text as a value of type (no array bit); objects made for the value
// (strings, date-times) go to keep. False when the text does not fit.
bool text_to_value(const std::string& text, CMPIType type, CMPIValue& v, std::vector<CmpiPtr<CMPIString>>& strings,
                   std::vector<CmpiPtr<CMPIDateTime>>& times);

CMPIType cim_type_to_cmpi(CimType t);

}  // namespace xcu::cimom
