/*
 * The Broadcom and LSI drivers: the whole unpacked package is handed to the
 * vendor's update provider (BRCMFWUP in brcmfwup/cimv2, ILFU in ilfu/cimv2),
 * which decides which controllers it fits. The Broadcom install runs on, and
 * is followed with CheckStatus; the LSI install ends before it returns.
 */
#ifndef TOVAPROVIDER_FACADE_UPDATE_H
#define TOVAPROVIDER_FACADE_UPDATE_H

#include <cmpidt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The result of removing the package work directory (0 removed). */
int installBroadcomPkg(int pkgIdx, const CMPIContext *ctx);
/* Always 1; the package's status tells the outcome. */
int installLSIPkg(int pkgIdx, const CMPIContext *ctx);
/* Set the package's status from the single install: 0 installed, else 1. */
int installBroadcompayload(int pkgIdx, const CMPIContext *ctx, const char *uri);
int installLSIpayload(int pkgIdx, const CMPIContext *ctx, const char *uri);
/* 0 installed; 1 no service path; 4098 the broker refused a call, no
 * install was started, or CheckStatus failed or did not end within the poll
 * limit; any other value is the provider's. */
int installSingleBroadcompayload(const CMPIContext *ctx, const char *uri);
int installSingleLSIpayload(const CMPIContext *ctx, const char *uri);

#ifdef __cplusplus
}
#endif

#endif
