/*
 * The core client API: an environment that makes clients and objects.
 *
 * NewCIMCEnv("XML", options, &rc, &msg) gives the CIM-XML environment (rc 0,
 * msg NULL). Any other id gives NULL, rc 3 and msg, a malloc'ed text the
 * caller frees. ReleaseCIMCEnv releases the environment; clients and objects
 * it made stay usable and are released on their own. The constructors of the
 * table behave as those of native.h; connect and connect2 as cmciConnect and
 * cmciConnect2. markHeap and releaseHeap are NULL, as in the CIM-XML
 * environment of sfcc; newIndicationListener reports CMPI_RC_ERR_NOT_SUPPORTED.
 * libcurl is initialised once per process on first use, whatever the options.
 */
#ifndef CIMC_CIMC_H
#define CIMC_CIMC_H

#include "cimcdt.h"
#include "cimcft.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _CIMCEnvFT CIMCEnvFT;

typedef struct _CIMCEnv {
    void *hdl;
    CIMCEnvFT *ft;
    unsigned int options;
} CIMCEnv;

typedef struct _CIMCIndicationListener CIMCIndicationListener;

struct _CIMCEnvFT {
    char *env;
    CIMCStatus (*release)(CIMCEnv *ce);
    CIMCClient *(*connect)(CIMCEnv *ce, const char *hn, const char *scheme, const char *port,
                           const char *user, const char *pwd, CIMCStatus *rc);
    CIMCClient *(*connect2)(CIMCEnv *ce, const char *hn, const char *scheme, const char *port,
                            const char *user, const char *pwd, int verifyMode,
                            const char *trustStore, const char *certFile, const char *keyFile,
                            CIMCStatus *rc);
    CIMCInstance *(*newInstance)(CIMCEnv *ce, const CIMCObjectPath *op, CIMCStatus *rc);
    CIMCObjectPath *(*newObjectPath)(CIMCEnv *ce, const char *ns, const char *cn, CIMCStatus *rc);
    CIMCArgs *(*newArgs)(CIMCEnv *ce, CIMCStatus *rc);
    CIMCString *(*newString)(CIMCEnv *ce, const char *data, CIMCStatus *rc);
    CIMCArray *(*newArray)(CIMCEnv *ce, CIMCCount max, CIMCType type, CIMCStatus *rc);
    CIMCDateTime *(*newDateTime)(CIMCEnv *ce, CIMCStatus *rc);
    CIMCDateTime *(*newDateTimeFromBinary)(CIMCEnv *ce, CIMCUint64 binTime, CIMCBoolean interval,
                                           CIMCStatus *rc);
    CIMCDateTime *(*newDateTimeFromChars)(CIMCEnv *ce, const char *utcTime, CIMCStatus *rc);
    CIMCIndicationListener *(*newIndicationListener)(CIMCEnv *ce, int sslMode, int *portNumber,
                                                     char **socketName,
                                                     void (*fp)(CIMCInstance *indInstance),
                                                     CIMCStatus *rc);
    void *(*markHeap)(void);
    void (*releaseHeap)(void *heap);
};

CIMCEnv *NewCIMCEnv(const char *id, unsigned int options, int *rc, char **msg);
void ReleaseCIMCEnv(CIMCEnv *env);

#ifdef __cplusplus
}
#endif

#endif
