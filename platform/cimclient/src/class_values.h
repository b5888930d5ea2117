// Classes from the shared CIM-XML module into CMPIConstClass objects. The
// module keeps qualifier values and property defaults as their CIM-XML text;
// these are parsed here into typed values.
#ifndef XCU_CIMCLIENT_CLASS_VALUES_HPP
#define XCU_CIMCLIENT_CLASS_VALUES_HPP

#include "owned.hpp"

#include <xcucimxml/cimxml.hpp>

#include <string>

namespace cimclient {

// A value that does not fit its declared type throws Failure (malformed).
Owned<CMPIConstClass> classObject(const xcucimxml::CimClass &c);

}  // namespace cimclient

#endif
