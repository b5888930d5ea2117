// Request contexts: native CMPI contexts with the entries a provider reads
// (CMPIPrincipal, CMPIInvocationFlags, CMPIInitNameSpace). A copy made with
// native_clone_CMPIContext (exported by the server process, see
// context_clone.cpp) stays valid after the request has ended; its owner
// releases it through its function table.
#pragma once

#include <cmpift.h>

#include <string>

#include "xcunative/support.h"

extern "C" CMPI_EXPORT CMPIContext *native_clone_CMPIContext(const CMPIContext *ctx);

namespace xcu::cimom {

// A context for one request by principal (may be empty) with the flags.
native::Owned<CMPIContext> make_request_context(const std::string &principal, CMPIFlags flags);
// The context of a factory or cleanup call for namespace ns.
native::Owned<CMPIContext> make_init_context(const std::string &ns);

}  // namespace xcu::cimom
