// The CMPI type code of a declared CIM type, for the server and for providers
// that build instances from the repository's classes.
#pragma once

#include <cmpidt.h>

#include "cimom/cim_class.h"

namespace xcu::cimom {

inline CMPIType cmpi_type(CimType t) {
    switch (t) {
        case CimType::boolean:
            return CMPI_boolean;
        case CimType::char16:
            return CMPI_char16;
        case CimType::uint8:
            return CMPI_uint8;
        case CimType::uint16:
            return CMPI_uint16;
        case CimType::uint32:
            return CMPI_uint32;
        case CimType::uint64:
            return CMPI_uint64;
        case CimType::sint8:
            return CMPI_sint8;
        case CimType::sint16:
            return CMPI_sint16;
        case CimType::sint32:
            return CMPI_sint32;
        case CimType::sint64:
            return CMPI_sint64;
        case CimType::real32:
            return CMPI_real32;
        case CimType::real64:
            return CMPI_real64;
        case CimType::string:
            return CMPI_string;
        case CimType::datetime:
            return CMPI_dateTime;
        case CimType::reference:
            return CMPI_ref;
    }
    return CMPI_string;
}

}  // namespace xcu::cimom
