// The repository's class model in the neutral model of the shared CIM-XML
// module, which encodes GetClass and EnumerateClasses answers.
#pragma once

#include "cimom/cim_class.h"
#include "xcucimxml/cimxml.h"

namespace xcu::cimom {

xcu::cimxml::CimClass to_cimxml_class(const CimClass &c);

}  // namespace xcu::cimom
