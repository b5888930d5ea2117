/*
 * Releases and clones CMPIData values, sending classes through their own function table and
 * everything else through the shared native helpers.
 */
#include "owned.h"

namespace xcu::cimclient {

void release_value(CMPIData &d) noexcept {
    if (d.type == CMPI_class && !(d.state & CMPI_nullValue))
        xcu::native::Release()(static_cast<CMPIConstClass *>(d.value.dataPtr.ptr));
    else
        xcu::native::release_data(d);
    // Resetting d to a null value leaves no pointer to the released object behind.
    d = CMPIData{};
    d.state = CMPI_nullValue;
}

Held clone_value(const CMPIData &d) {
    CMPIData c = d;
    if (d.type == CMPI_class && !(d.state & CMPI_nullValue)) {
        if (auto *cc = static_cast<CMPIConstClass *>(d.value.dataPtr.ptr))
            c.value.dataPtr.ptr = own(cc->ft->clone(cc, nullptr)).release();
    } else if (xcu::native::copy_data(d, c) != CMPI_RC_OK) {
        throw std::bad_alloc();
    }
    return Held(c);
}

}  // namespace xcu::cimclient
