// The path translation that the operations share with util_new_objpath_from_old.
#pragma once

#include <CimClientLib/cmci.h>

namespace xcu::proxy {

// A new path in the XCU's namespace with old's class name and its non-null
// keys (last to first, deep ones translated); null when it can't be made.
CMPIObjectPath *translate_path(const CMPIObjectPath *old, CMPIStatus *rc);

}  // namespace xcu::proxy
