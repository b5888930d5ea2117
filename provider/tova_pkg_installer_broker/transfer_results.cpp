/*
 * Maps the TFTP method's return value to a package status code, message and failure flag: 0 and 5
 * are not failures, while 1 to 4 and unlisted values are, so 6 gives code 17.
 */
#include "tovaprovider/transfer.h"

namespace xcu::provider {

TftpOutcome tftp_outcome_of(uint32_t return_value) {
    switch (return_value) {
        case 0:
            return {10, "Package download completed and the update process is running.", false};
        case 1:
            return {11, "Package download failed.", true};
        case 2:
            return {12, "TFTP file transfer timeout.", true};
        case 3:
            return {13, "Invalid input parameter in TFTP file transfer.", true};
        case 4:
            return {14, "Not enough space on VMWare ESXi storage.", true};
        case 5:
            return {15, "Asynchronous TFTP transfer", false};
        default:
            return {17, "Unknown Error when package downloading", true};
    }
}

}  // namespace xcu::provider
