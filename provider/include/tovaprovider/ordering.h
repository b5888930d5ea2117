/*
 * From the request's package list to the installation order: the records of
 * the list, the kind of its locations, the order of installation and the
 * choice of an installer for each package.
 */
#ifndef TOVAPROVIDER_ORDERING_H
#define TOVAPROVIDER_ORDERING_H

#include <cmpidt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* filelocation values, from the first location of the list */
#define TOVA_LOCATION_FILE 1
#define TOVA_LOCATION_TFTP 2
#define TOVA_LOCATION_FTP 3
#define TOVA_LOCATION_SFTP 4
#define TOVA_LOCATION_OTHER 5

/* Clears the table and makes one record per location of the "|"-separated
 * list, at most TOVA_PKG_MAX; each location is cut to the record's text size. */
void initPkgInstall(const char *uriList);
/* Fills PkgSeq: smallest orderFlag first, a prerequisite before the package
 * that needs it, among equal flags the later record first. */
void OrderPkgInstallation(void);

/* The run of the request's packages with ctx: descriptors fetched and read,
 * the order fixed, each package fetched and deployed. The result of the last
 * deployment, or 1 when none was deployed. */
int syncInstallAllPkgs(const CMPIContext *ctx);
/* Makes location ready in the record's localFile by the kind of the list:
 * non-zero when a file is ready. */
int GetFileFromLocalOrTFTP(const char *location, int pkgIdx, const CMPIContext *ctx);
/* Sets the record's installer; none when no installer fits. */
void getPkgProviderName(int pkgIdx);
/* The chosen installer's result, or -1 when there is none. */
int DeployUpdate(int pkgIdx, const CMPIContext *ctx);

#ifdef __cplusplus
}

#include <string_view>

namespace xcu::provider {

// The installers a package can be given, by its category and name.
enum class InstallerKind { None, ESW, LSI, Broadcom, VMware, EmulexFC, EmulexCNA, QLogic, Brocade };

InstallerKind installer_for(std::string_view category, std::string_view name);

// The kind of a location (TOVA_LOCATION_...).
int location_kind_of(std::string_view location);

}  // namespace xcu::provider
#endif

#endif
