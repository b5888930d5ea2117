// Classes from the shared CIM-XML module into CMPIConstClass objects. The
// module keeps qualifier values and property defaults as their CIM-XML text;
// these are parsed here into typed values.
#ifndef XCU_CIMCLIENT_CLASS_VALUES_H
#define XCU_CIMCLIENT_CLASS_VALUES_H

#include "owned.h"

#include "xcucimxml/cimxml.h"

#include <string>

namespace xcu::cimclient {

// A value that does not fit its declared type throws Failure (malformed).
Owned<CMPIConstClass> class_object(const xcu::cimxml::CimClass &c);

}  // namespace xcu::cimclient

#endif
