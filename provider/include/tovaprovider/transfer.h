// What the XCU's file transfer service answers mean for the package.
#pragma once

#include <cstdint>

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
