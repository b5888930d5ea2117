/*
 * Moves package files through the CIM file transfer service: downloads by SFTP or TFTP, and
 * deletion of a fetched file. Both downloads invoke the service through call_transfer, turn the
 * outcome into a package status, and let take_destination put the path the service reports into
 * the record's localFile. An SFTP call only starts a job, which poll_sftp_job then follows, while
 * a TFTP call's return value is itself the outcome and goes through tftp_outcome_of. The downloads
 * return 1 when the caller may go on and 0 when not; a call that fails also marks the record's
 * orderFlag, which keeps the package from being deployed later.
 */
#include "tovaprovider/transfer.h"

#include <unistd.h>

#include <string>

#include "tovaprovider/broker_calls.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/c_guard.h"
#include "xcu/strcopy.h"

namespace xcu::provider {

namespace {

constexpr char kNamespace[] = "zav/cimv2";
constexpr char kService[] = "ZAV_FileTransferService";
constexpr CMPIUint16 kBlockSize = 2048;
constexpr long long kJobRunning = 4;
constexpr long long kJobCompleted = 7;

// Starts out as a failure, so a call that was never sent, because an object could not be made,
// reads like one that the service refused.
struct Call {
    CMPIStatus status{CMPI_RC_ERR_FAILED, nullptr};
    long long return_value = -1;
    CmpiOwner<CMPIArgs> out;
};

// Calls method of the file transfer service with SourceURI, TransferOptions
// {option} and BlockSize; path may be null (the call then fails).
Call call_transfer(const CMPIContext *ctx, CmpiOwner<CMPIObjectPath> path, const char *method,
                   const char *location, CMPIUint16 option) {
    Call call;
    CMPIBroker *broker = ZAV_VMWarePackageInstallationBroker;
    const auto in = new_args();
    call.out = new_args();
    if (in) {
        CMAddArg(in.get(), "SourceURI", location, CMPI_chars);
        const auto options = own(CMNewArray(broker, 1, CMPI_uint16, nullptr));
        if (options) {
            CMSetArrayElementAt(options.get(), 0, &option, CMPI_uint16);
            // For an array type CMAddArg expects the address of the handle, so the pointer needs a
            // variable of its own; for CMPI_chars above, the text pointer is passed directly.
            CMPIArray *array = options.get();
            CMAddArg(in.get(), "TransferOptions", &array, CMPI_uint16A);
        }
        CMAddArg(in.get(), "BlockSize", &kBlockSize, CMPI_uint16);
    }
    log_line("Downloading... \n");
    log_raw(location);
    if (path && in && call.out) {
        const CMPIData ret =
            CBInvokeMethod(broker, ctx, path.get(), method, in.get(), call.out.get(), &call.status);
        // A return value that is not an integer becomes -1, which downloadFileViaTFTP reports as
        // an unknown error.
        call.return_value = integer_of(ret).value_or(-1);
    }
    return call;
}

// The out argument DestinationURI into the record's localFile; false when it
// is not a string.
bool take_destination(const CMPIArgs *out, PkgRecord &record) {
    const std::optional<std::string> destination =
        out != nullptr ? string_of(CMGetArg(out, "DestinationURI", nullptr)) : std::nullopt;
    // On this path localFile keeps its earlier text, which may be the path of the descriptor
    // fetched before, so callers must not use it after a false result.
    if (!destination) {
        return false;
    }
    log_value("DestinationPath is  ", *destination);
    xcu_strcopy(record.localFile, TOVA_TEXT_SIZE, destination->c_str());
    return true;
}

// Polls the SFTP transfer job until it ends: 1 completed, 0 not.
int poll_sftp_job(int pkgIdx, const CMPIContext *ctx, const CMPIObjectPath *job) {
    // Counts unreadable readings over the whole poll, since a good reading does not reset it: the
    // first two are waited out and the third ends the poll with 0. Those waits are not added to
    // elapsed.
    int misses = 3;
    long elapsed = 0;
    for (;;) {
        log_line("Enter GetSFTPJob Status.\n");
        const JobReading reading = read_job(ctx, job);
        log_value("jobstatus is ", reading.status.value_or("(null)"));
        log_line("JobState is " + std::to_string(reading.state) + "\n");
        if (!reading.status) {
            if (--misses == 0) {
                update_Pkg_Install_status(pkgIdx, 11, "Package download failed.");
                return 0;
            }
            sleep(kPollSeconds);
            continue;
        }
        if (reading.state == kJobCompleted) {
            update_Pkg_Install_status(
                pkgIdx, 10, "Package download completed and the update process is running.");
            return 1;
        }
        // State 7 has returned above and state 4 goes on waiting, so any other number ends the
        // poll at once as a failed download.
        if (reading.state != kJobRunning) {
            update_Pkg_Install_status(pkgIdx, 11, "Package download failed.");
            return 0;
        }
        update_Pkg_Install_status(pkgIdx, 15,
                                  "Package download is running and the update process is running.");
        sleep(kPollSeconds);
        elapsed += kPollSeconds;
        log_line("Transfer file var sftp time elapses " + std::to_string(elapsed) + "\n");
        // Only the sleeps between running states are counted, not the time read_job takes. The
        // limit is checked right after the sleep, so the job is not read once more before giving
        // up.
        if (elapsed >= kPollLimitSeconds) {
            log_line("The wait for the sftp transfer job timed out.\n");
            update_Pkg_Install_status(pkgIdx, 11, "Package download failed.");
            return 0;
        }
    }
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;
using xcu::own;

extern "C" int downloadFileViaSFTP(const char *location, int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(0, [&] {
        if (!valid_pkg_index(pkgIdx) || location == nullptr) {
            return 0;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        log_line("Enter downloadFileViaSFTP.\n");
        auto path = new_object_path(kNamespace, kService);
        // No early return is needed: with a null path call_transfer leaves its failed status, and
        // the common branch below reports 17 and marks the record as failed.
        if (!path) {
            log_line("fail to get object path from zav/cimv2:ZAV_FileTransferService .\n");
            note_failure("Create CMPIObjectPath failed.");
        }
        Call call = call_transfer(ctx, std::move(path), "TransferViaURL", location, 1);
        log_raw("\n");
        log_line("retCode: " + std::to_string(call.return_value) + "\n");
        xcu::CmpiOwner<CMPIObjectPath> job;
        if (call.out) {
            const CMPIData ref = CMGetArg(call.out.get(), "Job", nullptr);
            if (ref.type == CMPI_ref && ref.state == CMPI_goodValue && ref.value.ref != nullptr) {
                // The reference belongs to the output arguments, so the poll works on a clone with
                // its own owner. Without a valid reference job stays null.
                job = own(CMClone(ref.value.ref, nullptr));
            }
        }
        sleep(kPollSeconds);
        int result = 0;
        // Both checks are needed: the invocation can succeed while the service's own return value
        // says that no job was started.
        if (call.status.rc != CMPI_RC_OK || call.return_value != kTransferJobStarted) {
            update_Pkg_Install_status(pkgIdx, 17, "Unknown Error when package downloading");
            record.orderFlag = TOVA_ORDER_FAILED;
        } else {
            result = poll_sftp_job(pkgIdx, ctx, job.get());
        }
        // Runs after a failure too, so status 18 can follow an earlier 17 or 11, and a completed
        // job without a destination still returns 0.
        if (!take_destination(call.out.get(), record)) {
            update_Pkg_Install_status(pkgIdx, 18,
                                      "Invalid Destination URI from SFTP file transfer");
            result = 0;
        }
        log_line("Complete downloadFileViaSFTP.\n");
        return result;
    });
}

extern "C" int downloadFileViaTFTP(const char *location, int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(0, [&] {
        if (!valid_pkg_index(pkgIdx) || location == nullptr) {
            return 0;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        log_line("Enter downloadFileViaTFTP.\n");
        int result = 1;
        auto path = new_object_path(kNamespace, kService);
        if (!path) {
            log_line("fail to get object path from zav/cimv2:ZAV_FileTransferService.\n");
            note_failure("Create CMPIObjectPath failed.");
            result = 0;
        }
        Call call = call_transfer(ctx, std::move(path), "TransferViaTFTP", location, 0);
        log_line("retCode: " + std::to_string(call.return_value) + "\n");
        if (call.status.rc != CMPI_RC_OK) {
            const std::string message =
                "Package download error message: " + message_of(call.status);
            update_Pkg_Install_status(pkgIdx, 16, message.c_str());
            record.orderFlag = TOVA_ORDER_FAILED;
            result = 0;
        } else {
            // Negative values would not fit the unsigned parameter, so they are mapped to a number
            // outside the known codes: -1 becomes 0xFFFFFFFF, which gives status 17 and a failed
            // record.
            const TftpOutcome outcome = tftp_outcome_of(
                call.return_value < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(call.return_value));
            update_Pkg_Install_status(pkgIdx, outcome.code, outcome.message);
            // A return value of 5, an asynchronous transfer, is not marked as failed, so result
            // stays 1 although the message does not speak of completion.
            if (outcome.failed) {
                record.orderFlag = TOVA_ORDER_FAILED;
                result = 0;
            }
        }
        if (!take_destination(call.out.get(), record)) {
            update_Pkg_Install_status(pkgIdx, 18,
                                      "Invalid Destination URI from TFTP file transfer");
            result = 0;
        }
        log_line("Complete downloadFileViaTFTP.");
        return result;
    });
}

// Returns nothing, so callers can't tell whether the file is gone; failures appear only in the
// log.
extern "C" void deleteTransferedFile(const char *path, const CMPIContext *ctx) {
    xcu::c_guard([&] {
        const auto service = new_object_path(kNamespace, kService);
        if (!service) {
            log_line("Can't create deleteTransferedFile object.\n");
        }
        const auto in = new_args();
        const auto out = new_args();
        log_value("Delete file ", path != nullptr ? path : "");
        // Preset to failed so that the check below also catches the case where the method was
        // never invoked.
        CMPIStatus status{CMPI_RC_ERR_FAILED, nullptr};
        if (service && in && out) {
            CMAddArg(in.get(), "FileURI", path, CMPI_chars);
            CBInvokeMethod(ZAV_VMWarePackageInstallationBroker, ctx, service.get(),
                           "DeleteTransferredFile", in.get(), out.get(), &status);
        }
        if (status.rc != CMPI_RC_OK) {
            log_line("deleteTransferedFile failed.\n");
            log_value("Error message:", message_of(status));
        } else {
            log_line("Complete deleteTransferedFile.\n");
        }
    });
}
