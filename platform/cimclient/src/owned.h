// Ownership of CMPI values inside the client: Held owns the encapsulated
// value of a CMPIData, classes (sfcc's CMPI_class) included.
#ifndef XCU_CIMCLIENT_OWNED_HPP
#define XCU_CIMCLIENT_OWNED_HPP

#include <CimClientLib/cmcift.h>

#include "xcunative/support.h"

namespace cimclient {

using xcu::native::own;
using xcu::native::Owned;

// Releases the object of an encapsulated value (instances, paths, strings,
// arrays, date-times, argument lists, enumerations, classes).
void releaseValue(CMPIData &d) noexcept;

class Held;
// A deep copy of d (encapsulated objects cloned); std::bad_alloc on failure.
Held cloneValue(const CMPIData &d);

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
            releaseValue(d_);
            d_ = o.release();
        }
        return *this;
    }
    ~Held() { releaseValue(d_); }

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

}  // namespace cimclient

#endif
