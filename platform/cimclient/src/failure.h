// How the client's core reports a failure: a Failure carries the CIM status
// code and the text that the caller gets in rc->msg. The C faces catch it
// (and std::bad_alloc) and turn it into a CMPIStatus.
#ifndef XCU_CIMCLIENT_FAILURE_H
#define XCU_CIMCLIENT_FAILURE_H

#include <cmpidt.h>

#include "xcunative/support.h"

#include <string>

namespace xcu::cimclient {

using xcu::native::Failure;

// A CIM status code from a server as a CMPIrc: codes outside what the enum
// can hold (1 to 255) become CMPI_RC_ERR_FAILED.
inline CMPIrc status_code(long code) noexcept {
    return code >= 1 && code <= 255 ? static_cast<CMPIrc>(code) : CMPI_RC_ERR_FAILED;
}

// An answer that is not the CIM-XML it should be.
[[noreturn]] void malformed(const std::string &why);

// Writes rc (if not null): OK with no message, or the code with a new message.
void set_ok(CMPIStatus *rc) noexcept;
void set_failure(CMPIStatus *rc, CMPIrc code, const char *text) noexcept;
CMPIStatus failure_status(CMPIrc code, const char *text) noexcept;

// Runs f; a Failure or an allocation failure becomes *rc and the fallback.
template <class T, class F>
T guarded(CMPIStatus *rc, T fallback, F &&f) noexcept {
    return xcu::native::guard<T>(
        [&] {
            set_ok(rc);
            return f();
        },
        [&](CMPIrc code, const char *message) noexcept {
            set_failure(rc, code, message != nullptr ? message : "out of memory");
            return fallback;
        });
}

}  // namespace xcu::cimclient

#endif
