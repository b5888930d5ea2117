// The enumerations that operations return: a cursor over the decoded items,
// which it owns (no copy is made). toArray builds a native array of copies
// on first use and keeps it; classes (CMPI_class, the CMPIConstClass at
// value.dataPtr.ptr) have no array form.
#ifndef XCU_CIMCLIENT_ENUMERATION_H
#define XCU_CIMCLIENT_ENUMERATION_H

#include "owned.h"

#include <vector>

namespace xcu::cimclient {

Owned<CMPIEnumeration> make_enumeration(CMPIType type, std::vector<Held> items);

}  // namespace xcu::cimclient

#endif
