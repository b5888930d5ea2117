/*
 * Turns the JobStatus text of a VMware update job into the code, message, end flag and result to
 * report for it. The lookup walks a fixed table of known texts and falls back to a single failure
 * outcome.
 */
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/vmware_update.h"

namespace xcu::provider {

namespace {

struct JobText {
    std::string_view text;
    JobOutcome outcome;
};

constexpr JobText kJobTexts[] = {
    {"The update completed successfully, but the system needs to be rebooted for the changes to "
     "be effective.",
     {50, "Package installation successfully.", true, 1}},
    {"Updates at supplied URI are obsolete or already installed",
     {59, "The Updates are obsolete or already installed.", true, 1}},
    {"Scanning URI for installable packages",
     {60, "Scanning URI for installable packages.", false, 0}},
    {"Scan of URI Complete and installable packages found. Starting Update.",
     {61, "Scan of URI Complete and installable packages found. Starting Update.", false, 0}},
};

constexpr JobOutcome kFailed{57, kInstallErrorText, true, 0};

}  // namespace

// Matches whole texts, case and final full stop included. A missing status and an unlisted text
// both give kFailed, so a new status text needs its own row to avoid code 57.
JobOutcome vmware_job_outcome(std::optional<std::string_view> job_status) {
    if (job_status) {
        for (const JobText &known : kJobTexts) {
            if (known.text == *job_status) {
                return known.outcome;
            }
        }
    }
    return kFailed;
}

}  // namespace xcu::provider
