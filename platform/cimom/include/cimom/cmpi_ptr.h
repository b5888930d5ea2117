// Owning pointers for CMPI objects: released through their own function
// table, as CMPI requires.
#pragma once

#include <cmpift.h>

#include <memory>

namespace xcu::cimom {

struct CmpiRelease {
    template <typename T>
    void operator()(T *object) const {
        if (object)
            object->ft->release(object);
    }
};

template <typename T>
using CmpiPtr = std::unique_ptr<T, CmpiRelease>;

inline CMPIStatus cmpi_status(CMPIrc rc) { return CMPIStatus{rc, nullptr}; }

}  // namespace xcu::cimom
