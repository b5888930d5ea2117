#include "failure.hpp"

#include <xcunative.h>

namespace cimclient {

void malformed(const std::string &why) {
    throw Failure(CMPI_RC_ERR_FAILED, "Malformed CIM-XML answer: " + why);
}

CMPIStatus failureStatus(CMPIrc code, const std::string &text) noexcept {
    // Without memory for the message the code alone still tells the caller.
    return CMPIStatus{code, native_new_CMPIString(text.c_str(), nullptr)};
}

void setOk(CMPIStatus *rc) noexcept {
    if (rc) {
        rc->rc = CMPI_RC_OK;
        rc->msg = nullptr;
    }
}

void setFailure(CMPIStatus *rc, CMPIrc code, const std::string &text) noexcept {
    if (rc)
        *rc = failureStatus(code, text);
}

}  // namespace cimclient
