#include "failure.hpp"

#include <xcunative.h>

namespace cimclient {

void malformed(const std::string &why) {
    throw Failure(CMPI_RC_ERR_FAILED, "Malformed CIM-XML answer: " + why);
}

CMPIStatus failureStatus(CMPIrc code, const char *text) noexcept {
    // Without memory for the message the code alone still tells the caller.
    return xcu::native::status(code, native_new_CMPIString(text, nullptr));
}

void setOk(CMPIStatus *rc) noexcept { xcu::native::set_status(rc, CMPI_RC_OK); }

void setFailure(CMPIStatus *rc, CMPIrc code, const char *text) noexcept {
    if (rc != nullptr)
        *rc = failureStatus(code, text);
}

}  // namespace cimclient
