/*
 * The Emulex drivers, through the Emulex CIM provider in root/emulex: one for
 * Fibre Channel host bus adapters (vital product data of each port), one for
 * converged network adapters (Ethernet ports, their connectors and cards).
 * Results as those of the Brocade driver in the same layer.
 */
#ifndef TOVAPROVIDER_EMULEX_UPDATE_H
#define TOVAPROVIDER_EMULEX_UPDATE_H

#include <cmpidt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 4098 when discovery found nothing; 0 when unpacking or payload matching
 * failed; otherwise the result of removing the package work directory. */
int installElxFCPkg(int pkgIdx, const CMPIContext *ctx);
void get_elxfc_dfn_devid(int pkgIdx, const CMPIContext *ctx);
int install_elxfc_payload(int pkgIdx, const CMPIContext *ctx);
int install_one_elxfc_payload(const CMPIContext *ctx, const char *payload, const char *DeviceID);

/* As installElxFCPkg, but a failed unpacking gives Minizip's result. */
int installElxCNAPkg(int pkgIdx, const CMPIContext *ctx);
void get_elxcna_dfn_devid(int pkgIdx, const CMPIContext *ctx);
int install_elxcna_payload(int pkgIdx, const CMPIContext *ctx);
int install_one_elxcna_payload(const CMPIContext *ctx, const char *payload, const char *DeviceID);

#ifdef __cplusplus
}
#endif

#endif
