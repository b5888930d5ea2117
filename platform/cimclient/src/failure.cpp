#include "failure.h"

#include "xcunative/objects.h"

namespace xcu::cimclient {

void malformed(const std::string &why) {
    throw Failure(CMPI_RC_ERR_FAILED, "Malformed CIM-XML answer: " + why);
}

CMPIStatus failure_status(CMPIrc code, const char *text) noexcept {
    // Without memory for the message the code alone still tells the caller.
    return xcu::native::status(code, native_new_CMPIString(text, nullptr));
}

void set_ok(CMPIStatus *rc) noexcept { xcu::native::set_status(rc, CMPI_RC_OK); }

void set_failure(CMPIStatus *rc, CMPIrc code, const char *text) noexcept {
    if (rc != nullptr)
        *rc = failure_status(code, text);
}

}  // namespace xcu::cimclient
