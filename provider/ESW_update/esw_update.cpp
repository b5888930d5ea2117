/*
 * Installs an XCU firmware package through the CIM broker. It invokes InstallFromURI with the
 * package's file, bank and reboot choice, takes the job reference from the output arguments, and
 * polls that job until it ends, fails to answer or runs out of time. Each readable poll writes its
 * outcome to the package status, so progress shows there while the call blocks. The caller gets 0
 * for a completed job and 1 for a failure.
 */
#include <unistd.h>

#include <string>

#include "tovaprovider/broker_calls.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/esw_update.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/c_guard.h"

namespace xcu::provider {

namespace {

// The InstallFromURI return value that leads to polling; any other value, 0 included, is handled
// as a failed install.
constexpr CMPIUint32 kJobStarted = 4096;

CmpiOwner<CMPIObjectPath> service_path() {
    auto path = new_object_path("zav/cimv2", "ZAV_SoftwareInstallationService");
    if (path) {
        CMAddKey(path.get(), "SystemCreationClassName", "ZAV_ManagementController", CMPI_chars);
        CMAddKey(path.get(), "SystemName", "ManagementController", CMPI_chars);
        CMAddKey(path.get(), "CreationClassName", "ZAV_SoftwareInstallationService", CMPI_chars);
        CMAddKey(path.get(), "Name", "XCUSoftwareInstallatiIonService", CMPI_chars);
    }
    return path;
}

// Gives 1 so that a caller can record the failure and return the installer's result in one
// statement.
int fail_57(int pkgIdx) {
    update_Pkg_Install_status(pkgIdx, 57, kInstallErrorText);
    return 1;
}

// Follows the XCU's update job until it ends: the installer's result.
int poll_esw_job(int pkgIdx, const CMPIContext *ctx, const CMPIObjectPath *job) {
    // Three readings in a row without a status end the wait: the count goes 3, 2, 1, 0, with a
    // sleep after the first two. A readable status sets it back to 3.
    int misses = 3;
    // Grows after a readable status of a running job; the sleeps after a missed reading are not
    // added.
    long elapsed = 0;
    for (;;) {
        log_line("Enter GetESWJob Status.\n");
        const JobReading reading = read_job(ctx, job);
        log_value("jobstatus is ", reading.status.value_or("(null)"));
        log_line("JobState is " + std::to_string(reading.state) + "\n");
        if (!reading.status) {
            if (--misses == 0) {
                return fail_57(pkgIdx);
            }
            sleep(kPollSeconds);
            continue;
        }
        const EswJobStatus parts = split_esw_job_status(*reading.status);
        log_value("primarystatus is ", parts.detail);
        log_value("jobstatus is ", parts.job_text);
        log_line("l_DetailStatus is " +
                 std::to_string(static_cast<int>(strHexToDec(std::string(parts.detail).c_str()))) +
                 "\n");
        const JobOutcome outcome = esw_job_outcome(*reading.status);
        // Written before the ended test, so the final code and message are in the record when the
        // loop returns.
        update_Pkg_Install_status(pkgIdx, outcome.code, outcome.message);
        if (outcome.ended) {
            return outcome.result;
        }
        sleep(kPollSeconds);
        elapsed += kPollSeconds;
        log_line("Update time elapses " + std::to_string(elapsed) + "\n");
        if (elapsed >= kPollLimitSeconds) {
            log_line("The wait for the XCU update job timed out.\n");
            return fail_57(pkgIdx);
        }
        misses = 3;
    }
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;
using xcu::own;

extern "C" int installESWPkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 1;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        log_line("Enter installESWPkg.\n");
        auto path = service_path();
        if (!path) {
            note_failure("Create CMPIObjectPath failed.\n");
            return 1;
        }
        const auto in = new_args();
        const auto out = new_args();
        if (!in || !out) {
            return 1;
        }
        CMAddArg(in.get(), "URI", record.localFile, CMPI_chars);
        // A flag value other than 1 selects the primary bank. The reboot flag below is inverted:
        // g_is_noreboot_update == 1 sends reboot_option 0.
        const CMPIUint8 bank = g_is_backup_update == 1 ? 1 : 0;
        log_line(bank == 1 ? "This update is for backup bank.\n"
                           : "This update is for primary bank.\n");
        // CMPI takes a numeric argument by address, unlike a CMPI_chars one, which is the string
        // pointer itself.
        CMAddArg(in.get(), "Update_Operation", &bank, CMPI_uint8);
        const CMPIUint8 reboot = g_is_noreboot_update == 1 ? 0 : 1;
        log_line(reboot == 0 ? "This update with no xcu reboot" : "This update with xcu reboot");
        CMAddArg(in.get(), "reboot_option", &reboot, CMPI_uint8);
        log_value("To install package... ", record.localFile);
        CMPIStatus status{CMPI_RC_OK, nullptr};
        const CMPIData ret = CBInvokeMethod(ZAV_VMWarePackageInstallationBroker, ctx, path.get(),
                                            "InstallFromURI", in.get(), out.get(), &status);
        // An answer that is no integer becomes -1, which cannot equal kJobStarted and so takes the
        // failure path.
        const long long return_value = integer_of(ret).value_or(-1);
        log_line("retCode: retCode: " + std::to_string(return_value) + "\n");
        path.reset();
        xcu::CmpiOwner<CMPIObjectPath> job;
        // The reference is cloned because the original belongs to the output arguments; the clone
        // has its own lifetime, which job ends by releasing it. A missing, bad or null reference
        // leaves job empty.
        const CMPIData ref = CMGetArg(out.get(), "Job", nullptr);
        if (ref.type == CMPI_ref && ref.state == CMPI_goodValue && ref.value.ref != nullptr) {
            job = own(CMClone(ref.value.ref, nullptr));
        }
        sleep(kPollSeconds);
        // Both must hold before polling: the broker delivered the call, and the service answered
        // that it started a job. Otherwise the package gets status 56 with the broker's message,
        // and its order is marked failed.
        if (status.rc != CMPI_RC_OK || return_value != kJobStarted) {
            const std::string message = "Package installation error message: " + message_of(status);
            update_Pkg_Install_status(pkgIdx, 56, message.c_str());
            record.orderFlag = TOVA_ORDER_FAILED;
            return 1;
        }
        const int result = poll_esw_job(pkgIdx, ctx, job.get());
        log_line("Complete installZAVPackage\n");
        return result;
    });
}
