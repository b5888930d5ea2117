/*
 * The QLogic driver, through the QLogic CIM provider in qlogic/cimv2: adapter
 * by adapter, the payloads that fit the adapter are installed on its network
 * port controller (or else its Fibre Channel one), each install followed as a
 * job until it ends.
 */
#ifndef TOVAPROVIDER_QLOGIC_UPDATE_H
#define TOVAPROVIDER_QLOGIC_UPDATE_H

#include <cmpidt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 4098 when there is no QLogic adapter; otherwise the result of removing the
 * package work directory (0 removed). */
int installQlgPkg(int pkgIdx, const CMPIContext *ctx);
/* Sets the record's dfnnumber to the number of QLogic adapters (at most the
 * DFN list's size). */
void getQlgPhysicalAdapterCount(int pkgIdx, const CMPIContext *ctx);
/* 0 when every payload row was installed on port (or there was none), 1 at
 * the first failure. */
int installQlgNICpayload(int pkgIdx, const CMPIContext *ctx, const CMPIInstance *port);
int installQlgFCpayload(int pkgIdx, const CMPIContext *ctx, const CMPIInstance *port);
/* 0 job completed; 1 no service or target path; 4098 broker error or no job
 * started; 10 the job ended in another state, could not be read or did not
 * end within the poll limit. */
int installSingleQlgNICpayload(const CMPIContext *ctx, const char *payload,
                               const CMPIInstance *port);
int installSingleQlgFCpayload(const CMPIContext *ctx, const char *payload,
                              const CMPIInstance *port);

#ifdef __cplusplus
}
#endif

#endif
