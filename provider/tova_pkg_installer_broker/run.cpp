/*
 * Runs the installation of the packages held in the global pkgInstance table, in two passes.
 * syncInstallAllPkgs first fetches the descriptors, hands those that arrive to getPkgAssociation
 * and deletes the fetched copies; after OrderPkgInstallation, the second pass follows PkgSeq and
 * lets deploy fetch, install and delete the payloads. GetFileFromLocalOrTFTP picks the transport
 * from the global filelocation, and a result of 0 tells its caller not to go on with that file.
 * The passes share the record's orderFlag, which can rule a package out early, and localFile,
 * which the payload's fetch overwrites.
 */
#include <fcntl.h>

#include <cstring>
#include <string>
#include <string_view>

#include "tovaprovider/brocade_update.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/descriptor.h"
#include "tovaprovider/emulex_update.h"
#include "tovaprovider/esw_update.h"
#include "tovaprovider/facade_update.h"
#include "tovaprovider/ordering.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/qlogic_update.h"
#include "tovaprovider/status_dir.h"
#include "tovaprovider/transfer.h"
#include "tovaprovider/vmware_update.h"
#include "xcu/c_guard.h"
#include "xcu/paths.h"
#include "xcu/private_file.h"
#include "xcu/strcopy.h"

namespace xcu::provider {

namespace {

constexpr std::string_view kHypervisorCategory = "Embedded Hypervisor";

// The length is bounded by the field, so text that fills it without a terminator is still read
// correctly. The view is not terminated and points into the record, so callers needing a C string
// copy it first.
std::string_view text_of(const char (&field)[TOVA_TEXT_SIZE]) {
    return std::string_view(field, strnlen(field, TOVA_TEXT_SIZE));
}

PkgInstaller installer_of(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::ESW:
            return installESWPkg;
        case InstallerKind::VMware:
            return installVMPkg;
        case InstallerKind::LSI:
            return installLSIPkg;
        case InstallerKind::Broadcom:
            return installBroadcomPkg;
        case InstallerKind::EmulexFC:
            return installElxFCPkg;
        case InstallerKind::EmulexCNA:
            return installElxCNAPkg;
        case InstallerKind::QLogic:
            return installQlgPkg;
        case InstallerKind::Brocade:
            return installBrocadePkg;
        case InstallerKind::None:
            return nullptr;
    }
    return nullptr;
}

// Creates the file when absent and leaves existing content alone; a failure here does not stop the
// installation.
void make_marker() {
    if (!status_dir_usable()) {
        return;
    }
    const PrivateFile marker =
        open_private_file(XCU_TOVA_LOCK_FILE_PATH, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (marker) {
        log_line("Successfully create safe lock file !\n");
    }
}

// Writes result only when DeployUpdate is reached. A skipped package or failed fetch leaves the
// earlier value, so the last package deployed decides what syncInstallAllPkgs returns.
void deploy(int b, const CMPIContext *ctx, int &result) {
    PkgRecord &record = pkgInstance[b];
    // The transfer functions set this flag after reporting a status of their own, possibly while
    // fetching the descriptor in the first pass, so nothing more is reported here.
    if (record.orderFlag == TOVA_ORDER_FAILED) {
        return;
    }
    if (record.orderFlag == TOVA_ORDER_NOT_SUPPORTED) {
        update_Pkg_Install_status(b, 80, "This package is not supported by current TOVA provider.");
        return;
    }
    const bool hypervisor = text_of(record.category) == kHypervisorCategory;
    if (!hypervisor) {
        const std::string payload(text_of(record.TFTPPayloadPkgURIs));
        if (GetFileFromLocalOrTFTP(payload.c_str(), b, ctx) == 0) {
            return;
        }
    }
    result = DeployUpdate(b, ctx);
    // The delete request follows a failed installation as well as a successful one.
    if (!hypervisor) {
        log_raw("\n");
        log_line("prepare to delete the bin file.");
        log_raw(std::string(text_of(record.localFile)) + "\n");
        const std::string file(text_of(record.localFile));
        deleteTransferedFile(file.c_str(), ctx);
    }
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;

extern "C" void getPkgProviderName(int pkgIdx) {
    if (valid_pkg_index(pkgIdx)) {
        PkgRecord &record = pkgInstance[pkgIdx];
        record.installer =
            installer_of(installer_for(text_of(record.category), text_of(record.name)));
    }
}

extern "C" int DeployUpdate(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(-1, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return -1;
        }
        log_line("Begin to Deploy.\n");
        getPkgProviderName(pkgIdx);
        const PkgInstaller installer = pkgInstance[pkgIdx].installer;
        // A null installer, from a category and name that match no kind, ends as -1.
        return installer != nullptr ? installer(pkgIdx, ctx) : -1;
    });
}

extern "C" int GetFileFromLocalOrTFTP(const char *location, int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(0, [&] {
        if (!valid_pkg_index(pkgIdx) || location == nullptr) {
            return 0;
        }
        log_line("Enter GetFileFromLocalOrTFTP.\n");
        log_raw(std::string(location) + "\n");
        switch (filelocation) {
            case TOVA_LOCATION_FILE:
                xcu_strcopy(pkgInstance[pkgIdx].localFile, TOVA_TEXT_SIZE, location);
                return 1;
            case TOVA_LOCATION_TFTP:
                return downloadFileViaTFTP(location, pkgIdx, ctx);
            case TOVA_LOCATION_SFTP:
                log_line("Enter FileLocationSFTP\n");
                return downloadFileViaSFTP(location, pkgIdx, ctx);
            case TOVA_LOCATION_FTP:
                // A hypervisor bundle: the first record is installed from its directory.
                xcu_strcopy(pkgInstance[0].category, TOVA_TEXT_SIZE, "Embedded Hypervisor");
                // These two texts steer the later steps: deploy skips the payload fetch for this
                // category, and installer_for chooses by both. The 0 returned makes the first pass
                // skip getPkgAssociation and the deletion.
                xcu_strcopy(pkgInstance[0].name, TOVA_TEXT_SIZE, "VMware");
                return 0;
            default:
                return 1;
        }
    });
}

extern "C" int syncInstallAllPkgs(const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        log_line("Enter syncInstallAllPkgs.\n");
        make_marker();
        // Keeps both loops inside the table: a pkgnum of -1 gives 0, so nothing is installed and
        // the result stays 1, and a number above TOVA_PKG_MAX is cut to it.
        const int count = pkgnum < 0 ? 0 : (pkgnum > TOVA_PKG_MAX ? TOVA_PKG_MAX : pkgnum);
        for (int i = 0; i < count; ++i) {
            const std::string descriptor(text_of(pkgInstance[i].xmlURI));
            if (GetFileFromLocalOrTFTP(descriptor.c_str(), i, ctx) != 0) {
                getPkgAssociation(i);
                const std::string fetched(text_of(pkgInstance[i].localFile));
                deleteTransferedFile(fetched.c_str(), ctx);
            }
        }
        OrderPkgInstallation();
        int result = 1;
        for (int m = 0; m < count; ++m) {
            deploy(PkgSeq[m], ctx, result);
        }
        log_line("Complete InstallAllPkgs.\n");
        if (invoke_client == 0) {
            reset_cimmon();
        }
        return result;
    });
}
