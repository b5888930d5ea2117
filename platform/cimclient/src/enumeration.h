// The enumerations that operations return: a cursor over the decoded items,
// which it owns (no copy is made). toArray builds a native array of copies
// on first use and keeps it; classes (CMPI_class, the CMPIConstClass at
// value.dataPtr.ptr) have no array form.
#ifndef XCU_CIMCLIENT_ENUMERATION_HPP
#define XCU_CIMCLIENT_ENUMERATION_HPP

#include "owned.hpp"

#include <vector>

namespace cimclient {

Owned<CMPIEnumeration> makeEnumeration(CMPIType type, std::vector<Held> items);

}  // namespace cimclient

#endif
