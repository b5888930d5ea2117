/*
 * Turns the status string of an XCU update job into an install outcome. The string is split at its
 * first bar; the detail part is read as a hex number and, inside the failure-capture range,
 * settles the outcome alone, otherwise the text part is looked up in a fixed table. The outcome
 * tells a polling caller whether to go on waiting or to stop with a result.
 */
#include <string>

#include "tovaprovider/esw_update.h"
#include "tovaprovider/pkg_records.h"

namespace xcu::provider {

namespace {

// Detail codes in this range mean the XCU kept a failure data capture.
constexpr unsigned int kFfdcFirst = 0x10;
constexpr unsigned int kFfdcLast = 0x42;

// A row's outcome holds, in order, the package status code, its message, whether the job has ended
// and the installer's result.
struct JobText {
    std::string_view text;
    JobOutcome outcome;
};

// Rows match by whole, case-sensitive comparison. Correcting a spelling in the first column, such
// as "Transfering", would stop that text matching and turn a running job into kUnknown, which ends
// the wait as a failure.
constexpr JobText kJobTexts[] = {
    {"Initialization", {62, "Initialization and Package installation is running.", false, 0}},
    {"Transfering file to XCU",
     {62, "Transfering file to XCU and Package installation is running.", false, 0}},
    {"updating firmware", {62, "Updating and Package installation is running.", false, 0}},
    {"XCU rebooting", {62, "XCU rebooting and Package installation is running.", false, 0}},
    {"Process Completed", {50, "Package installation successfully.", true, 0}},
    {"Completed, need restart system to active FPGA.",
     {50, "Package installation successfully and need restart system to active FPGA.", true, 0}},
    {"Unable to ping through XCU IP address",
     {53, "Unable to ping through XCU IP address.", true, 1}},
    {"Unable to connect XCU through IPMI over KCS",
     {53, "Unable to connect XCU through IPMI over KCS.", true, 1}},
    {"Get active lock failed", {53, "Get active lock failed.", true, 1}},
};

constexpr JobOutcome kFfdc{53, "Need download FFDC File from ESXi.", true, 1};
constexpr JobOutcome kUnknown{57, kInstallErrorText, true, 1};

}  // namespace

EswJobStatus split_esw_job_status(std::string_view status) {
    // Later bars stay in the second part. Without a bar the first part is empty and the second is
    // the whole string. Both parts are views into status, so they must not outlive its buffer.
    const size_t bar = status.find('|');
    if (bar == std::string_view::npos) {
        return {{}, status};
    }
    return {status.substr(0, bar), status.substr(bar + 1)};
}

JobOutcome esw_job_outcome(std::string_view status) {
    const EswJobStatus parts = split_esw_job_status(status);
    const unsigned int detail = strHexToDec(std::string(parts.detail).c_str());
    // The detail is tested before the text, both ends included: 0x10 and 0x42 give kFfdc even
    // beside "Process Completed".
    if (detail >= kFfdcFirst && detail <= kFfdcLast) {
        return kFfdc;
    }
    for (const JobText &known : kJobTexts) {
        if (known.text == parts.job_text) {
            return known.outcome;
        }
    }
    return kUnknown;
}

}  // namespace xcu::provider

// The first two characters are skipped unread, as the place of a 0x prefix: "0x1F" gives 1 * 16 +
// 15 = 31, while "1F" gives 0. Null and strings shorter than two characters also give 0.
extern "C" unsigned int strHexToDec(const char *text) {
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') {
        return 0;
    }
    unsigned int value = 0;
    for (const char *c = text + 2; *c != '\0'; ++c) {
        unsigned int digit;
        if (*c >= 'A' && *c <= 'F') {
            digit = static_cast<unsigned int>(*c - 'A' + 10);
        } else if (*c >= 'a' && *c <= 'f') {
            digit = static_cast<unsigned int>(*c - 'a' + 10);
        } else {
            // No check of the digits: any other character counts by its code.
            digit = static_cast<unsigned int>(*c - '0');
        }
        // Unsigned arithmetic wraps, so beyond eight digits the low 32 bits remain.
        value = value * 16 + digit;
    }
    return value;
}
