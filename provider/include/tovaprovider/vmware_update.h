// The hypervisor bundle installer's reading of the VMware job status.
#pragma once

#include <optional>
#include <string_view>

#include <cmpidt.h>

#include "tovaprovider/job_outcome.h"

// Installs the bundle of the record through the hypervisor's software
// installation service: 1 installed or already installed, 0 failed.
extern "C" int installVMPkg(int pkgIdx, const CMPIContext *ctx);

namespace xcu::provider {

// The outcome of a VMware_ConcreteJob JobStatus (none: no text); the
// installer's result is 1 installed or already installed, 0 failed.
JobOutcome vmware_job_outcome(std::optional<std::string_view> job_status);

}  // namespace xcu::provider
