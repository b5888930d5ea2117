/*
 * Installs Broadcom and LSI adapter firmware by handing the package work directory to the vendor's
 * CIM service and turning its answer into the package's status. Control runs from the package
 * entry points into install_package, which unpacks, calls back the vendor's payload function and
 * removes the directory. That function runs the single install and gives its number to report,
 * which looks it up in the vendor's table. A Broadcom call only starts a job, which poll_broadcom
 * then follows, while an LSI call's own value is the result. Both use one fixed work directory, so
 * packages must be installed one after another.
 */
#include "tovaprovider/facade_update.h"

#include <unistd.h>

#include <string>

#include "tovaprovider/adapter_update.h"
#include "tovaprovider/debug_log.h"
#include "xcu/c_guard.h"

namespace xcu::provider {

namespace {

constexpr char kBroadcomNamespace[] = "brcmfwup/cimv2";
constexpr char kBroadcomService[] = "BRCMFWUP_SoftwareInstallationService";
constexpr char kLsiNamespace[] = "ilfu/cimv2";
constexpr char kLsiService[] = "ILFU_SoftwareInstallationService";
// The only InstallFromURI value that leads on to polling; even 0 counts as no install started on
// the Broadcom path.
constexpr uint32_t kJobStarted = 4096;
// CheckStatus "status" values that the driver acts on.
constexpr long long kStatusDone = 0;
constexpr long long kStatusRunning = 1;

// 4098 has no row, so a refused call, a failed CheckStatus or a timeout gets status 57 from
// status_of_result.
constexpr ResultStatus kBroadcomTexts[] = {
    {0, 50, kInstalledText},
    {1, 54, "Error when Create Input Parameter and the installation failed."},
    {4097, 58, "Unsupported Target Type."},
    {4107, 55, "The path or file does not exist."},
};

// Results 12 and 13 have rows only here. Result 12, for example, sets status 55, and report still
// returns 1 for it.
constexpr ResultStatus kLsiTexts[] = {
    {0, 50, kInstalledText},
    {1, 54, "Error when Create Input Parameter and the installation failed."},
    {12, 55, "Current firmware level is equal or better for one or more controllers."},
    {13, 55, "Package is not applicable for the selected LSI Controllers."},
    {4097, 58, "Unsupported Target Type."},
    {4107, 55, "The path or file does not exist."},
};

void log_refusal(const Invocation &call) {
    log_value("Package installation error message: ", call.message);
}

// Polls CheckStatus until the provider reports the install ended. A call that
// fails tells nothing of the install, so it ends the polling as a failure.
long long poll_broadcom(const CMPIContext *ctx, const CMPIObjectPath *service) {
    const auto in = new_args();
    if (!in) {
        return kBrokerError;
    }
    CMAddArg(in.get(), "ID", "0", CMPI_chars);
    // Adds up the sleeps only, not the time spent inside CheckStatus, so the real wait can exceed
    // the limit. The first check comes at once: with a limit of 30 and sleeps of 10, checks follow
    // 0, 10 and 20 seconds of sleep, and the third sleep ends the wait without another check.
    long elapsed = 0;
    for (;;) {
        log_line("Enter GetBRCMJob Status.\n");
        // A new output list for each round keeps a status from an earlier answer from being read
        // as the current one.
        const auto out = new_args();
        const Invocation call = invoke(ctx, service, "CheckStatus", in.get(), out.get());
        // A missing value is logged as 0, so "Retcode:0" in the log does not prove that the method
        // answered.
        log_line("CheckStatus Retcode:" + std::to_string(call.logged_value()) + "\n");
        log_raw("\n");
        const std::optional<long long> status =
            out ? integer_of(CMGetArg(out.get(), "status", nullptr)) : std::nullopt;
        // An absent value also compares unequal to 0 and ends the wait here. Past this test,
        // status is known to hold a number.
        if (!call.ok || call.value != 0u || !status) {
            log_line("CheckStatus failed: the update is given up.\n");
            return kBrokerError;
        }
        log_line("CheckStatus status is :" + std::to_string(static_cast<int>(*status)) + "\n");
        log_raw("\n");
        if (*status == kStatusDone) {
            return 0;
        }
        // Any other number is the provider's final code and goes to the table: 4107 becomes status
        // 55. Since 1 means still running, polling never returns it, and a 1 from install_broadcom
        // means that the path or the arguments could not be made.
        if (*status != kStatusRunning) {
            return *status;
        }
        sleep(kPollSeconds);
        elapsed += kPollSeconds;
        log_value("update brcm time elapses ", std::to_string(elapsed));
        if (elapsed >= kPollLimitSeconds) {
            log_line("The wait for the Broadcom update timed out.\n");
            return kBrokerError;
        }
    }
}

long long install_broadcom(const CMPIContext *ctx, const char *uri) {
    log_line("Enter installSingleBroadcompayload.\n");
    const auto service = path_with_keys(kBroadcomNamespace, kBroadcomService,
                                        {{"SystemCreationClassName", "BRCMFWUP Provider"},
                                         {"SystemName", "Management Controller"},
                                         {"Name", "BRCMFWUPSoftwareInstallationService"},
                                         {"CreationClassName", kBroadcomService}});
    if (!service) {
        return 1;
    }
    log_line("Create BRCMFWUP_SoftwareInstallationService successfully.\n");
    const auto in = new_args();
    const auto out = new_args();
    if (!in || !out) {
        return 1;
    }
    CMAddArg(in.get(), "URI", uri, CMPI_chars);
    CMAddArg(in.get(), "FacadeOption", "asyn", CMPI_chars);
    log_line("To install package...");
    log_raw("\n");
    log_value("", uri);
    log_line("Invoking InstallFromURI Method and updating flash image. Please wait...\n");
    const Invocation call = invoke(ctx, service.get(), "InstallFromURI", in.get(), out.get());
    log_install_call(call);
    // The message is logged for an unexpected value too, not just for a refused call, so it may be
    // empty.
    if (!call.ok || call.value != kJobStarted) {
        log_refusal(call);
        return kBrokerError;
    }
    return poll_broadcom(ctx, service.get());
}

long long install_lsi(const CMPIContext *ctx, const char *uri) {
    log_line("--> installSingleLSIpayload.\n");
    auto service = path_with_keys(kLsiNamespace, kLsiService,
                                  {{"SystemCreationClassName", "ILFU Provider"},
                                   {"SystemName", "Management Controller"},
                                   {"Name", "ILFUSoftwareInstallationService"},
                                   {"CreationClassName", kLsiService}});
    if (!service) {
        return 1;
    }
    log_line("Create ILFU_SoftwareInstallationService successfully.\n");
    const auto in = new_args();
    const auto out = new_args();
    if (!in || !out) {
        return 1;
    }
    CMAddArg(in.get(), "URI", uri, CMPI_chars);
    log_value("To install package...", uri);
    log_line("Invoking InstallFromURI Method and updating flash image. Please wait...\n");
    const Invocation call = invoke(ctx, service.get(), "InstallFromURI", in.get(), out.get());
    log_install_call(call);
    // The path can go before the result is read, because call holds its message and value itself.
    service.reset();
    // Only a refused call logs a message; a vendor code such as 13 passes on without one.
    // result_of then gives 4098 for a refusal or a missing value.
    if (!call.ok) {
        log_refusal(call);
    }
    return result_of(call);
}

int report(int pkgIdx, long long result, std::span<const ResultStatus> table) {
    // The full result picks the status and text, while the caller gets only 0 or 1, so the reason
    // for a failure is found in the package's status alone.
    const ResultStatus status = status_of_result(result, table);
    update_Pkg_Install_status(pkgIdx, status.code, status.text);
    return result == 0 ? 0 : 1;
}

// The steps both installers share: unpack, install the work directory, remove it.
int install_package(int pkgIdx, const CMPIContext *ctx,
                    int (*install)(int, const CMPIContext *, const char *),
                    const char *failed_line) {
    // The index is not checked here; both callers test it first, which keeps this reference inside
    // the table.
    const PkgRecord &record = pkgInstance[pkgIdx];
    log_value("", record.localFile);
    unpack_local_file(record.localFile);
    log_line("before install the payload.\n");
    log_value("", record.localFile);
    // A failed install is only logged, so the work directory is removed in either case.
    if (install(pkgIdx, ctx, kPackageDir) == 1) {
        log_line(failed_line);
    }
    return remove_package_dir();
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;

extern "C" int installSingleBroadcompayload(const CMPIContext *ctx, const char *uri) {
    // A null uri becomes an empty text, since the log functions build a string_view from it and
    // that must not be done from a null pointer.
    return xcu::c_guard(
        1, [&] { return static_cast<int>(install_broadcom(ctx, uri != nullptr ? uri : "")); });
}

extern "C" int installSingleLSIpayload(const CMPIContext *ctx, const char *uri) {
    return xcu::c_guard(
        1, [&] { return static_cast<int>(install_lsi(ctx, uri != nullptr ? uri : "")); });
}

extern "C" int installBroadcompayload(int pkgIdx, const CMPIContext *ctx, const char *uri) {
    return xcu::c_guard(1, [&] {
        // Tested again although installBroadcomPkg has done so, because this function can also be
        // called directly.
        if (!valid_pkg_index(pkgIdx)) {
            return 1;
        }
        log_line("Enter installBroadcompayload.\n");
        return report(pkgIdx, installSingleBroadcompayload(ctx, uri), kBroadcomTexts);
    });
}

extern "C" int installLSIpayload(int pkgIdx, const CMPIContext *ctx, const char *uri) {
    return xcu::c_guard(1, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 1;
        }
        log_line("--> installLSIpayload.\n");
        return report(pkgIdx, installSingleLSIpayload(ctx, uri), kLsiTexts);
    });
}

extern "C" int installBroadcomPkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 1;
        }
        log_line("Enter installBroadcomPkg.\n");
        // The value returned tells of the directory's removal, so it can be 0 after a failed
        // install.
        const int removed = install_package(pkgIdx, ctx, installBroadcompayload,
                                            "installBroadcompayload firmware failed.\n");
        log_line("InstallBroadcomPkg Completed.\n");
        return removed;
    });
}

extern "C" int installLSIPkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        if (valid_pkg_index(pkgIdx)) {
            log_line("--> InstallLSIPkg.\n");
            // The removal's result is dropped here, unlike in installBroadcomPkg.
            install_package(pkgIdx, ctx, installLSIpayload, "installLSIpayload firmware failed.\n");
        }
        return 1;
    });
}
