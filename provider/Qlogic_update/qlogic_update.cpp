/*
 * Updates QLogic adapters through their CIM provider. A package install counts the adapters,
 * unpacks the package and then handles one adapter at a time: it matches the payloads to that
 * adapter, picks its network port controller or else its Fibre Channel one, and installs the
 * matched payloads there, following each install's job to its end. The two port kinds share their
 * code and differ by a PortKind constant. The match lists in the shared pkgInstance record are
 * cleared for each adapter, so matching and installing must alternate and cannot become two
 * separate passes.
 */
#include "tovaprovider/qlogic_update.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "tovaprovider/adapter_update.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/descriptor.h"
#include "xcu/c_guard.h"

namespace xcu::provider {

namespace {

constexpr char kNamespace[] = "qlogic/cimv2";
constexpr char kAdapter[] = "QLogic_Adapter_PhysicalPackage";
// InstallOptions 0x8000: the QLogic service's own update option.
constexpr CMPIUint16 kQlogicUpdate = 32768;
constexpr uint32_t kJobStarted = 4096;
constexpr long long kJobCompleted = 7;
// The state that keeps follow_job waiting. A state that is neither this nor kJobCompleted ends the
// job as failed.
constexpr long long kJobRunning = 4;
// The result of an install whose job did not complete.
constexpr int kJobFailed = 10;
// No single install was attempted for the package.
constexpr int kNothingInstalled = 4097;

// The network and the Fibre Channel port controller of an adapter.
struct PortKind {
    // Of these fields, service alone reaches the provider, as class name and key; the others are
    // log texts.
    const char *loop_fn;
    const char *single_fn;
    const char *row_before;  // the row trace around the row number
    const char *row_after;
    const char *service;
    const char *system_label;
    const char *service_made;
    const char *target_failed;
    const char *target_made;
    const char *job_poll;  // "" when the kind logs none
    const char *job_failed;
    const char *job_running;
    const char *timed_out;
};

// The values are positional and all strings, so a swapped pair would compile and show up just in
// the log, or as a wrong service class.
constexpr PortKind kNic{
    "installQlgNICpayload",
    "installSingleQlgNICpayload",
    "Install Qlogic  ",
    " package. Payload path: ",
    "QLogic_NIC_SoftwareInstallationService",
    "Qlogic NIC SystemName = ",
    "Create QLogic_NIC_SoftwareInstallationService successfully.\n",
    "Create QLogic_NIC_PortController failed.\n",
    "Create QLogic_NIC_PortController sucessfully.\n",
    "Enter Get  installSingleQlgNICpayload Status.\n",
    "Qlogic nic update is failed due to the jobState is 10.\n",
    "Qlogic nic update is running.\n",
    "The wait for the QLogic nic update job timed out.\n",
};

constexpr PortKind kFc{
    "installQlgFCpayload",
    "installSingleQlgFCpayload",
    "Install ",
    " Qlogic package. Payload path: ",
    "QLogic_FCHBA_SoftwareInstallationService",
    "Qlogic SystemName = ",
    "Create QLogicFCHBA_SoftwareInstallationService successfully.\n",
    "Create QLogic_FCHBA_PortController failed.",
    "Create QLogic_FCHBA_PortController sucessfully.\n",
    "",
    "Qlogic fc update is failed due to the jobState is 10.\n",
    "Qlogic fc update is running.\n",
    "The wait for the QLogic fc update job timed out.\n",
};

// Follows the install's job until it ends: 0 completed, kJobFailed else.
int follow_job(const PortKind &kind, const CMPIContext *ctx, const CMPIObjectPath *job) {
    // Adds up the sleeps and not the time spent in read_job, so the real wait can be longer than
    // kPollLimitSeconds.
    long elapsed = 0;
    for (;;) {
        // The first character is read without a null test, so a kind that logs no poll line needs
        // "" here, not a null pointer.
        if (*kind.job_poll != '\0') {
            log_line(kind.job_poll);
        }
        const JobReading reading = read_job(ctx, job);
        log_line("JobState is " + std::to_string(reading.state) + "\n");
        // The state is examined before sleeping, so a job that has already finished returns
        // without a wait.
        if (reading.state == kJobCompleted) {
            return 0;
        }
        if (reading.state != kJobRunning) {
            log_line(kind.job_failed);
            return kJobFailed;
        }
        log_line(kind.job_running);
        sleep(kPollSeconds);
        elapsed += kPollSeconds;
        log_value("Update time elapses ", std::to_string(elapsed));
        if (elapsed >= kPollLimitSeconds) {
            log_line(kind.timed_out);
            return kJobFailed;
        }
    }
}

// Returns 0 when the job completed, 1 when the request could not be built, kBrokerError when the
// call was refused or gave no job, and kJobFailed (10) when the job failed or timed out.
// install_rows treats everything but 0 alike, so the distinction serves the log and direct
// callers.
int install_one(const PortKind &kind, const CMPIContext *ctx, const char *payload,
                const CMPIInstance *port) {
    log_line(std::string("Eneter ") + kind.single_fn + ".\n");
    // Read from the service class first, because the service path built next needs it as its
    // SystemName key.
    const std::string system = system_name_of(
        ctx, kNamespace, kind.service, [&](const auto &v) { log_value(kind.system_label, v); });
    const auto service =
        path_with_keys(kNamespace, kind.service,
                       {{"CreationClassName", kind.service},
                        {"SystemName", system.c_str()},
                        {"Name", "CNA_SW_INSTALLER"},
                        {"SystemCreationClassName", "QLogic_Adapter_ComputerSystem"}});
    if (!service) {
        return 1;
    }
    log_line(kind.service_made);
    const auto in = new_args();
    const auto out = new_args();
    if (!in || !out) {
        return 1;
    }
    log_line("+++passing IN InstallOptions argument - type uint16[].\n");
    log_line("+++Setting InstallOptions element - Update.\n");
    add_install_options(in.get(), kQlogicUpdate);
    log_line("+++Adding InstallOptions to argument array.\n");
    log_line("+++passing IN Target argument - type ref.\n");
    // The target path is taken from the port instance itself instead of being built from keys. A
    // null port skips the CMPI call and shares the failure path of a port that gives no path.
    CMPIObjectPath *target = port != nullptr ? CMGetObjectPath(port, nullptr) : nullptr;
    if (target == nullptr) {
        log_line(kind.target_failed);
        return 1;
    }
    log_line(kind.target_made);
    // A CMPI_ref argument is passed as the address of the pointer, not as the pointer.
    CMAddArg(in.get(), "Target", &target, CMPI_ref);
    const std::string uri = payload_uri_of(payload != nullptr ? payload : "");
    CMAddArg(in.get(), "URI", uri.c_str(), CMPI_chars);
    log_value("To install package...", uri);
    log_line("Invoking InstallFromURI Method and Updating flash image.Please wait...\n");
    const Invocation call = invoke(ctx, service.get(), "InstallFromURI", in.get(), out.get());
    log_install_call(call);
    // A delivered call is not enough: a return value other than 4096 means no job was started, so
    // there would be nothing to follow.
    if (!call.ok || call.value != kJobStarted) {
        log_value("Package installation error message: ", call.message);
        return static_cast<int>(kBrokerError);
    }
    const CMPIData ref = CMGetArg(out.get(), "Job", nullptr);
    // Type, state and pointer are checked before the clone, because a missing output argument
    // comes back as a CMPIData without a usable reference.
    if (ref.type != CMPI_ref || ref.state != CMPI_goodValue || ref.value.ref == nullptr) {
        log_line("The QLogic service gave no job to follow.\n");
        return static_cast<int>(kBrokerError);
    }
    // The clone gives job a lifetime of its own, independent of the output arguments, and the
    // owner releases it when this function returns.
    const auto job = own(CMClone(ref.value.ref, nullptr));
    return follow_job(kind, ctx, job.get());
}

int install_rows(const PortKind &kind, int pkgIdx, const CMPIContext *ctx,
                 const CMPIInstance *port) {
    log_line(std::string("Enter ") + kind.loop_fn + ".\n");
    // A span is a view, not a copy, so the payload list must stay unchanged while the loop runs.
    const std::span<const PayloadDeviceId> rows = payload_rows(pkgInstance[pkgIdx]);
    for (size_t i = 0; i < rows.size(); ++i) {
        log_line(kind.row_before + std::to_string(i) + kind.row_after + rows[i].payload +
                 ", Device ID: " + rows[i].DeviceID + "\n");
        const int result = install_one(kind, ctx, rows[i].payload, port);
        // The first failure ends the loop and is reduced to 1. With three rows where row 0
        // succeeds and row 1 gives 10, row 2 is not tried, 10 goes to the log and the caller sees
        // 1. An empty list gives 0.
        if (result != 0) {
            log_line(std::string(kind.loop_fn) + "() failed: " + std::to_string(result) + "\n");
            return 1;
        }
    }
    return 0;
}

// The adapter's port: its network port controller, or failing that its Fibre
// Channel one; the payloads go to the first found. The package result when
// an install was attempted.
std::optional<int> install_on_port_of(int pkgIdx, const CMPIContext *ctx,
                                      const CMPIInstance *adapter) {
    log_line("Try to get QLogic_NIC_PortController first.\n");
    const auto nic = associated(ctx, adapter, "QLogic_NIC_PhysicalPackagePortController",
                                "QLogic_NIC_PortController");
    // A null result and an empty one differ: null ends the search for this adapter, while an
    // association that answers without an instance leads on to the Fibre Channel port.
    if (!nic) {
        return std::nullopt;
    }
    log_line("Get the QLogic_NIC_PortController Instance from associators.\n");
    if (const CMPIInstance *port = first_instance(nic.get())) {
        log_line("QLogic_NIC_PortController instance found.\n");
        // Returns the result of the payload loop, so 0 and 1 mean that a port was found. The empty
        // optional is kept for an adapter without one.
        return installQlgNICpayload(pkgIdx, ctx, port);
    }
    log_line("No instance found for QLogic_NIC_PortController.\n");
    log_line("update qlogic FCHBA.\n");
    const auto fc = associated(ctx, adapter, "QLogic_FCHBA_PhysicalPackagePortController",
                               "QLogic_FCHBA_PortController");
    if (!fc) {
        log_line("Association to QLogic_FCHBA_PortController returned NULL.\n");
        return std::nullopt;
    }
    log_line("Get the QLogic_FCHBA_PortController Instance from associators.\n");
    if (const CMPIInstance *port = first_instance(fc.get())) {
        log_line("QLogic_FCHBA_PortController instance found.\n");
        return installQlgFCpayload(pkgIdx, ctx, port);
    }
    return std::nullopt;
}

// Matches the package's payloads to one adapter alone, at DFN slot n.
void match_adapter(PkgRecord &record, int pkgIdx, int n, const CMPIInstance *adapter) {
    // Whatever the previous adapter matched is wiped first; otherwise its payloads could be
    // installed on this one.
    std::memset(record.DFNDeviceIDArray, 0, sizeof record.DFNDeviceIDArray);
    std::memset(record.PayloadDeviceIDArray, 0, sizeof record.PayloadDeviceIDArray);
    record.payloadnum = 0;
    const std::optional<std::string> model = property_of(adapter, "Model");
    const std::optional<std::string> serial = property_of(adapter, "SerialNumber");
    log_line("DFN raw data from qlogic provider is \"" + shown(model) + "\", to trim it.\n");
    const std::optional<std::string> dfn = model ? std::optional(trimmed(*model)) : std::nullopt;
    log_line("DFN after trim is \"" + shown(dfn) + "\"\n");
    // The model decides: without it no entry is set and the DFN list stays cleared. A missing
    // serial number is tolerated and gives an empty device ID.
    if (dfn && set_dfn_entry(record, n, *dfn, serial.value_or(""))) {
        log_value("", *dfn);
        log_value("", serial.value_or(""));
    }
    // Runs even when no entry was set. The outcome is read from record.payloadnum, which
    // install_adapters tests next.
    parsePayloadDeviceIDArray(pkgIdx);
}

int install_adapters(int pkgIdx, const CMPIContext *ctx) {
    PkgRecord &record = pkgInstance[pkgIdx];
    const auto adapters = enumerate(ctx, kNamespace, kAdapter);
    if (!adapters) {
        update_Pkg_Install_status(pkgIdx, 57, kNoDriverText);
        return kNothingInstalled;
    }
    // Stays 4097 if no adapter gets as far as an install, which selects the no-driver status at
    // the end.
    int result = kNothingInstalled;
    int n = 0;
    for_each_instance(adapters.get(), [&](const CMPIInstance *adapter) {
        match_adapter(record, pkgIdx, n, adapter);
        if (record.payloadnum < 1) {
            log_line("No need to update this QLogic Port.\n");
            return;
        }
        // An adapter without a usable port leaves the result as it was: 0 from an earlier adapter
        // stays 0, and 4097 stays 4097.
        result = install_on_port_of(pkgIdx, ctx, adapter).value_or(result);
        // Advances just past adapters that had payloads, so slots follow matches and not
        // positions. If the first of three adapters matches nothing and the others match, the
        // slots used are 0, 0 and 1. The slot thus stays below the number of adapters walked.
        ++n;
    });
    // The payload loops give 0 or 1, so the last branch is the case where nothing was installed.
    if (result == 0) {
        update_Pkg_Install_status(pkgIdx, 50, kInstalledText);
    } else if (result == 1) {
        update_Pkg_Install_status(pkgIdx, 54,
                                  "Error when Create Input Parameter and the installation failed.");
        log_line("install qlogic firmware failed.\n");
    } else {
        update_Pkg_Install_status(pkgIdx, 57, kNoDriverText);
    }
    return result;
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;

extern "C" void getQlgPhysicalAdapterCount(int pkgIdx, const CMPIContext *ctx) {
    xcu::c_guard([&] {
        if (!valid_pkg_index(pkgIdx)) {
            return;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        // Cleared before the enumeration, so installQlgPkg finds 0 and reports no driver when no
        // adapter is counted.
        record.dfnnumber = 0;
        log_line("Enter getQlgDFNDeviceID.\n");
        const auto adapters = enumerate(ctx, kNamespace, kAdapter);
        // The count is the number of DFN slots the matcher walks: at most the list's size.
        for_each_instance(adapters.get(), [&](const CMPIInstance *) {
            if (record.dfnnumber < TOVA_DFN_MAX) {
                ++record.dfnnumber;
            }
        });
    });
}

// A null port is allowed: install_one then returns 1 without invoking the service.
extern "C" int installSingleQlgNICpayload(const CMPIContext *ctx, const char *payload,
                                          const CMPIInstance *port) {
    return xcu::c_guard(1, [&] { return install_one(kNic, ctx, payload, port); });
}

extern "C" int installSingleQlgFCpayload(const CMPIContext *ctx, const char *payload,
                                         const CMPIInstance *port) {
    return xcu::c_guard(1, [&] { return install_one(kFc, ctx, payload, port); });
}

// The port's class is not checked against the kind, so the caller must pass a network port
// controller here and a Fibre Channel one to installQlgFCpayload.
extern "C" int installQlgNICpayload(int pkgIdx, const CMPIContext *ctx, const CMPIInstance *port) {
    return xcu::c_guard(
        1, [&] { return valid_pkg_index(pkgIdx) ? install_rows(kNic, pkgIdx, ctx, port) : 1; });
}

extern "C" int installQlgFCpayload(int pkgIdx, const CMPIContext *ctx, const CMPIInstance *port) {
    return xcu::c_guard(
        1, [&] { return valid_pkg_index(pkgIdx) ? install_rows(kFc, pkgIdx, ctx, port) : 1; });
}

extern "C" int installQlgPkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 1;
        }
        // A reference, so that the dfnnumber written by the counting call below is visible here.
        const PkgRecord &record = pkgInstance[pkgIdx];
        log_line("InstallQlgPkg.\n");
        getQlgPhysicalAdapterCount(pkgIdx, ctx);
        if (record.dfnnumber <= 0) {
            return report_no_driver(pkgIdx, kNoDriverText);
        }
        log_line(record.localFile);
        log_line("\n");
        // Has to come before install_adapters, which hands the provider URIs of the unpacked
        // payloads.
        unpack_local_file(record.localFile);
        // The install result is not returned: install_adapters has already put it into the package
        // status. The caller gets the result of the cleanup instead.
        install_adapters(pkgIdx, ctx);
        return remove_package_dir();
    });
}
