/*
 * The controller firmware installer's reading of the XCU's job status: an
 * optional "0x" detail code and "|", then the job text.
 */
#ifndef TOVAPROVIDER_ESW_UPDATE_H
#define TOVAPROVIDER_ESW_UPDATE_H

#include <cmpidt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Passes over the first two characters ("0x") and reads the rest as
 * hexadecimal digits, without checking them; 0 for a null or shorter text. */
unsigned int strHexToDec(const char *text);
/* Hands the record's localFile to the XCU's software installation service and
 * follows its job: 0 installed, 1 failed (the package's status tells why). */
int installESWPkg(int pkgIdx, const CMPIContext *ctx);

#ifdef __cplusplus
}

#include <string_view>

#include "tovaprovider/job_outcome.h"

namespace xcu::provider {

struct EswJobStatus {
    std::string_view detail;  // empty without a "|"
    std::string_view job_text;
};

// Splits at the first "|": the detail code before it, the job text after it.
EswJobStatus split_esw_job_status(std::string_view status);

// The outcome of an XCU job status; the installer's result is 0 done, 1 failed.
JobOutcome esw_job_outcome(std::string_view status);

}  // namespace xcu::provider
#endif

#endif
