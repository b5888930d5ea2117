// The broker calls every installer and transfer makes: object paths in a
// namespace, arguments, the reading of a job, and the texts of results. All go
// through ZAV_VMWarePackageInstallationBroker with the caller's context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xcu/cmpi_util.h"

namespace xcu::provider {

// A new object path of class in ns; null when the broker gives none.
CmpiOwner<CMPIObjectPath> new_object_path(const char *ns, const char *class_name);

CmpiOwner<CMPIArgs> new_args();

// Creates the broker's message text for a failure that is not reported further.
void note_failure(const char *message);

// The message of a failed call's status ("" when it has none).
std::string message_of(const CMPIStatus &status);

// An integer value of any CMPI integer type; nothing for other types.
std::optional<long long> integer_of(const CMPIData &data);

// A string argument or property value; nothing for a missing or null value
// or one of another type.
std::optional<std::string> string_of(const CMPIData &data);

// One reading of a job instance: its JobStatus text and its JobState.
struct JobReading {
    std::optional<std::string> status;
    long long state = -1;
};

JobReading read_job(const CMPIContext *ctx, const CMPIObjectPath *job);

// Waits between two polls of a job, in seconds.
inline constexpr unsigned kPollSeconds = 10;
// A job that still runs after this many seconds of polls is given up.
inline constexpr long kPollLimitSeconds = XCU_TOVA_POLL_LIMIT_SECONDS;

}  // namespace xcu::provider
