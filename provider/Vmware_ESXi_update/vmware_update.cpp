/*
 * Installs a VMware ESXi update through a CIM installation service and follows the resulting job
 * to its end. installVMPkg completes the payload URI in the package record, builds the service and
 * target paths around the system name found by enumeration, and invokes InstallFromURI. It then
 * polls: vmware_job_status reads the text of the last listed job, vmware_job_outcome turns it into
 * an outcome, and the outcome's code and message go to the package status. The result is 1 when
 * the job ends as installed or already up to date, and 0 otherwise.
 */
#include <unistd.h>

#include <string>

#include "tovaprovider/broker_calls.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/vmware_update.h"
#include "xcu/c_guard.h"
#include "xcu/strcopy.h"

namespace xcu::provider {

namespace {

constexpr char kNamespace[] = "root/cimv2";
constexpr char kService[] = "VMware_SoftwareInstallationService";
constexpr char kSystem[] = "OMC_UnitaryComputerSystem";

// The SystemName key of the last service instance (empty when there is none).
std::string system_name(const CMPIContext *ctx) {
    std::string name;
    const auto path = new_object_path(kNamespace, kService);
    if (!path) {
        return name;
    }
    const auto instances = own(
        CBEnumInstances(ZAV_VMWarePackageInstallationBroker, ctx, path.get(), nullptr, nullptr));
    while (instances && CMHasNext(instances.get(), nullptr)) {
        const CMPIData item = CMGetNext(instances.get(), nullptr);
        if (item.type != CMPI_instance || item.value.inst == nullptr) {
            break;
        }
        const CMPIObjectPath *op = CMGetObjectPath(item.value.inst, nullptr);
        const std::optional<std::string> value =
            op != nullptr ? string_of(CMGetKey(op, "SystemName", nullptr)) : std::nullopt;
        log_value("check vmesxiname = ", value.value_or(""));
        // An instance without the key leaves the name from an earlier instance in place.
        if (value) {
            log_value("vmesxiname = ", *value);
            name = *value;
        }
    }
    return name;
}

// JobStatus of the last VMware_ConcreteJob; nothing without a job or a text.
std::optional<std::string> vmware_job_status(const CMPIContext *ctx) {
    log_line("Enter GetVMWareJobstatus.\n");
    const auto path = new_object_path(kNamespace, "VMware_ConcreteJob");
    if (!path) {
        return std::nullopt;
    }
    const auto jobs = own(
        CBEnumInstances(ZAV_VMWarePackageInstallationBroker, ctx, path.get(), nullptr, nullptr));
    std::optional<std::string> status;
    while (jobs && CMHasNext(jobs.get(), nullptr)) {
        const CMPIData item = CMGetNext(jobs.get(), nullptr);
        if (item.type != CMPI_instance || item.value.inst == nullptr) {
            break;
        }
        // Assigned for each job, even with nothing: a last job without JobStatus wipes the text of
        // an earlier one, and the caller then sees a failure.
        status = string_of(CMGetProperty(item.value.inst, "JobStatus", nullptr));
    }
    if (status) {
        log_value("jobstatus = ", *status);
    }
    return status;
}

int fail_57(int pkgIdx) {
    update_Pkg_Install_status(pkgIdx, 57, kInstallErrorText);
    return 0;
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;
using xcu::own;

extern "C" int installVMPkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(0, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 0;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        log_line("Enter InstallVMPkg\n");
        // The file name is appended with no separator, so the stored URI has to end in a slash:
        // "base/" becomes "base/metadata.zip". The result is written back to the record, so
        // another call on the same record would append the name again.
        const std::string location = std::string(record.TFTPPayloadPkgURIs) + "metadata.zip";
        xcu_strcopy(record.TFTPPayloadPkgURIs, TOVA_TEXT_SIZE, location.c_str());
        log_value("pkgInstance[pkgIdx].TFTPPayloadPkgURIs = ", record.TFTPPayloadPkgURIs);
        // Read before the paths are built because both the service and the target carry it as a
        // key; it is empty when no instance supplies one.
        const std::string system = system_name(ctx);
        auto service = new_object_path(kNamespace, kService);
        if (!service) {
            note_failure("Create VMware_SoftwareInstallationService failed.");
            return 0;
        }
        CMAddKey(service.get(), "CreationClassName", kService, CMPI_chars);
        CMAddKey(service.get(), "SystemName", system.c_str(), CMPI_chars);
        CMAddKey(service.get(), "Name", "SoftwareInstallationService", CMPI_chars);
        CMAddKey(service.get(), "SystemCreationClassName", kSystem, CMPI_chars);
        auto target = new_object_path(kNamespace, kSystem);
        if (!target) {
            log_line("Create OMC_UnitaryComputerSystem failed.\n");
            update_Pkg_Install_status(pkgIdx, 56, "Create OMC_UnitaryComputerSystem failed.");
            return 0;
        }
        CMAddKey(target.get(), "CreationClassName", kSystem, CMPI_chars);
        CMAddKey(target.get(), "Name", system.c_str(), CMPI_chars);
        log_line("Create OMC_UnitaryComputerSystem sucessfully.\n");
        const auto in = new_args();
        const auto out = new_args();
        if (!in || !out) {
            return fail_57(pkgIdx);
        }
        CMAddArg(in.get(), "URI", record.TFTPPayloadPkgURIs, CMPI_chars);
        // CMPI takes a reference argument by the address of the path pointer, so the pointer needs
        // a variable of its own.
        CMPIObjectPath *target_ref = target.get();
        CMAddArg(in.get(), "Target", &target_ref, CMPI_ref);
        log_value("To install package...", record.TFTPPayloadPkgURIs);
        CMPIStatus status{CMPI_RC_OK, nullptr};
        const CMPIData ret = CBInvokeMethod(ZAV_VMWarePackageInstallationBroker, ctx, service.get(),
                                            "InstallFromURI", in.get(), out.get(), &status);
        // Only logged, with -1 standing for a result that holds no integer. Whether polling starts
        // depends on status.rc alone.
        log_raw(std::to_string(integer_of(ret).value_or(-1)) + "\n");
        // Neither path is needed after the call, so both are released before a wait that may last
        // until the poll limit.
        target.reset();
        service.reset();
        if (status.rc != CMPI_RC_OK) {
            const std::string message = "Package installation error message: " + message_of(status);
            update_Pkg_Install_status(pkgIdx, 56, message.c_str());
            // Set only when the invocation itself is refused; a job that fails later changes the
            // package status through fail_57 and leaves orderFlag alone.
            record.orderFlag = TOVA_ORDER_FAILED;
            log_line("Complete InstallVMPkg\n");
            return 0;
        }
        long elapsed = 0;
        // Each round reports before it sleeps, so a typical run moves the status from 60 to 61 and
        // ends at 50 with result 1. Codes 60 and 61 have ended set to false and keep the loop
        // going.
        for (;;) {
            const std::optional<std::string> job_status = vmware_job_status(ctx);
            const JobOutcome outcome = vmware_job_outcome(job_status);
            // In the outcome table only the fallback uses 57, so this test catches exactly the
            // missing and unknown texts. A new row with that code would lose its own message here.
            if (outcome.code == 57) {
                return fail_57(pkgIdx);
            }
            update_Pkg_Install_status(pkgIdx, outcome.code, outcome.message);
            if (outcome.ended) {
                return outcome.result;
            }
            sleep(kPollSeconds);
            elapsed += kPollSeconds;
            log_line("Update time elapses " + std::to_string(elapsed) + "\n");
            // Counts sleep time only, not time spent in broker calls. The check follows the sleep,
            // so reaching the limit fails without another look at the job: with a 10 second step
            // and a 30 second limit, polls would happen at 0, 10 and 20.
            if (elapsed >= kPollLimitSeconds) {
                log_line("The wait for the VMware update job timed out.\n");
                return fail_57(pkgIdx);
            }
        }
    });
}
