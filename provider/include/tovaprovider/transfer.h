// What the XCU's file transfer service answers mean for the package.
#pragma once

#include <cstdint>

#include <cmpidt.h>

extern "C" {
// Fetch location through the XCU into the record's localFile: 1 fetched (or,
// for TFTP, transferring on), 0 not. Every failure is the package's status.
int downloadFileViaSFTP(const char *location, int pkgIdx, const CMPIContext *ctx);
int downloadFileViaTFTP(const char *location, int pkgIdx, const CMPIContext *ctx);
// Asks the XCU to delete a file it transferred; the outcome is only logged.
void deleteTransferedFile(const char *path, const CMPIContext *ctx);
}

namespace xcu::provider {

// The return value of TransferViaURL that starts a transfer job.
inline constexpr uint32_t kTransferJobStarted = 6;

struct TftpOutcome {
    int code;
    const char *message;
    bool failed;  // the package is marked failed (orderFlag 1000) and nothing was fetched
};

// The outcome of a TransferViaTFTP return value.
TftpOutcome tftp_outcome_of(uint32_t return_value);

}  // namespace xcu::provider
