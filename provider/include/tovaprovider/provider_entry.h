/*
 * What the host CIM server and the job library reach by name: the factories
 * of the method and instance providers of QELMA_VMpkgInstallationService in
 * tova/cimv2, the provider's exported globals, and the job descriptor handed
 * to the job library.
 */
#ifndef TOVAPROVIDER_PROVIDER_ENTRY_H
#define TOVAPROVIDER_PROVIDER_ENTRY_H

#include <stdint.h>

#include <cmpidt.h>
#include <cmpift.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOVA_JOB_FIELD_SIZE 256

typedef struct {
    char prefix[TOVA_JOB_FIELD_SIZE];
    char libraryPath[TOVA_JOB_FIELD_SIZE];
    char statusFunction[TOVA_JOB_FIELD_SIZE];
    char cleanupFunction[TOVA_JOB_FIELD_SIZE];
} JobDescriptor;

/* The job library's entry: fills instanceID (size bytes) with the prefix, a
 * hyphen and a job number; 0 on success. */
typedef int (*CreateJobInstance)(char *instanceID, int size, const JobDescriptor *descriptor);

/* Told by the worker once it has its own clone of the context, so that the
 * request may end. */
typedef struct WorkerHandshake WorkerHandshake;

typedef struct {
    int32_t jobNumber;
    const CMPIContext *context;
    WorkerHandshake *handshake; /* may be null */
} AsyncInstallArgs;

extern const char *_TOVAClassName;
extern const char *_TOVASuperClassName;
extern const char *_TOVANameSpace;

/* Installation workers running: 0 or 1. */
extern int Tovachild_thread_num;

CMPIMethodMI *ZAV_VMWarePackageInstallationProvider_Create_MethodMI(const CMPIBroker *broker,
                                                                    const CMPIContext *ctx,
                                                                    CMPIStatus *rc);
CMPIInstanceMI *ZAV_VMWarePackageInstallationProvider_Create_InstanceMI(const CMPIBroker *broker,
                                                                        const CMPIContext *ctx,
                                                                        CMPIStatus *rc);
void ZAV_VMWarePackageInstallationProviderInit(void);

/* The worker's body: clones the context, runs the installation, lowers
 * Tovachild_thread_num. */
void asyncInstallAllPkgs(AsyncInstallArgs *args);

#ifdef __cplusplus
}
#endif

#endif
