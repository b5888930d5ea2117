/*
 * The Brocade Fibre Channel driver: adapters and their ports from the Brocade
 * CIM provider in root/brocade, one InstallFromURI of its software
 * installation service per payload row.
 */
#ifndef TOVAPROVIDER_BROCADE_UPDATE_H
#define TOVAPROVIDER_BROCADE_UPDATE_H

#include <cmpidt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 4098 when no adapter port was found; 0 when payload matching failed;
 * otherwise the result of removing the package work directory (0 removed). */
int installBrocadePkg(int pkgIdx, const CMPIContext *ctx);
/* Fills the record's DFN list: one entry per port of an adapter with a Model. */
void getBrocadeDFNDeviceIDArray(int pkgIdx, const CMPIContext *ctx);
/* 0 when every payload row was installed, 1 at the first failure; sets the
 * package's status. */
int installBrcdFCpayload(int pkgIdx, const CMPIContext *ctx);
/* The service's answer (0 installed), 1 when a path could not be made, 4098
 * when the broker refused the call. */
int installSingleBrcdFCpayload(const CMPIContext *ctx, const char *payload, const char *DeviceID);

#ifdef __cplusplus
}
#endif

#endif
