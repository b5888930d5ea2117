// Ownership of CMPI values inside the client: Held owns the encapsulated
// value of a CMPIData, classes (sfcc's CMPI_class) included.
#ifndef XCU_CIMCLIENT_OWNED_H
#define XCU_CIMCLIENT_OWNED_H

#include <CimClientLib/cmcift.h>

#include "xcunative/support.h"

namespace xcu::cimclient {

using xcu::native::own;
using xcu::native::Owned;

// Releases the object of an encapsulated value (instances, paths, strings,
// arrays, date-times, argument lists, enumerations, classes).
void release_value(CMPIData &d) noexcept;

class Held;
// A deep copy of d (encapsulated objects cloned); std::bad_alloc on failure.
Held clone_value(const CMPIData &d);

// A CMPIData that owns its encapsulated object.
class Held {
   public:
    Held() noexcept : d_{} { d_.state = CMPI_nullValue; }
    explicit Held(const CMPIData &d) noexcept : d_(d) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    Held(Held &&o) noexcept : d_(o.release()) {}
    Held &operator=(Held &&o) noexcept {
        if (this != &o) {
            release_value(d_);
            d_ = o.release();
        }
        return *this;
    }
    ~Held() { release_value(d_); }

    const CMPIData &data() const noexcept { return d_; }
    CMPIData release() noexcept {
        CMPIData d = d_;
        d_ = CMPIData{};
        d_.state = CMPI_nullValue;
        return d;
    }

   private:
    CMPIData d_;
};

}  // namespace xcu::cimclient

#endif
