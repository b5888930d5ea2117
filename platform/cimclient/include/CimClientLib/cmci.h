/*
 * The CIM client: connections to a CIM server over CIM-XML (DSP0200/DSP0201)
 * and the client operations, with sfcc's names, layouts and member order.
 *
 * Conventions
 *  - cmciConnect and cmciConnect2 open no socket: an unreachable server or
 *    wrong credentials show up at the first operation.
 *  - Every object returned (client, enumeration, instance, path, class, the
 *    encapsulated values of a returned CMPIData, rc->msg) belongs to the
 *    caller and is freed with its own release (CMRelease). Objects stay usable
 *    after the client that made them, and after the last client, is released.
 *  - rc may be NULL everywhere. On success rc->rc is CMPI_RC_OK and rc->msg is
 *    NULL; on failure the call returns NULL (or a CMPIData with state
 *    CMPI_notFound | CMPI_nullValue) and rc->rc is the CIM status code of the
 *    server's ERROR or CIMStatusCode header, or CMPI_RC_ERR_FAILED for a
 *    transport failure or an answer that is not valid CIM-XML, with a new
 *    rc->msg saying why.
 *  - properties is a NULL-terminated list of property names, or NULL for all.
 *  - Paths returned by enumInstanceNames, createInstance and the instances of
 *    enumInstances and getInstance carry the request's namespace where the
 *    answer names none.
 *  - One client is used by one thread at a time; distinct clients may run on
 *    distinct threads at once.
 *  - Verification: with CMCI_VERIFY_PEER an HTTPS server's certificate chain
 *    is checked against trustStore (a PEM file of CA certificates; NULL: the
 *    system's store) and its name against hn. cmciConnect and CMCI_VERIFY_NONE
 *    check nothing. Proxies named in the environment are never used.
 */
#ifndef CIMCLIENTLIB_CMCI_H
#define CIMCLIENTLIB_CMCI_H

#include "cmcidt.h"
#include "cmcift.h"
#include "cmcimacs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _CMCIConnection;
typedef struct _CMCIConnection CMCIConnection;
struct _ClientEnc;
typedef struct _ClientEnc ClientEnc;

typedef struct clientData {
    char *hostName;
    char *port;
    char *user;
    char *pwd;
    char *scheme;
    int status;
} CMCIClientData;

#define CMCI_VERIFY_NONE 0
#define CMCI_VERIFY_PEER 1

typedef struct credentialData {
    int verifyMode;
    char *trustStore;
    char *certFile;
    char *keyFile;
} CMCICredentialData;

typedef struct _CMCIClientFT CMCIClientFT;

typedef struct _CMCIClient {
    void *hdl;
    CMCIClientFT *ft;
} CMCIClient;

struct _CMCIClientFT {
    int ftVersion;
    CMPIStatus (*release)(CMCIClient *cl);
    CMCIClient *(*clone)(CMCIClient *cl, CMPIStatus *rc);
    CMPIConstClass *(*getClass)(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                                char **properties, CMPIStatus *rc);
    CMPIEnumeration *(*enumClassNames)(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                                       CMPIStatus *rc);
    CMPIEnumeration *(*enumClasses)(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                                    CMPIStatus *rc);
    CMPIInstance *(*getInstance)(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                                 char **properties, CMPIStatus *rc);
    CMPIObjectPath *(*createInstance)(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst,
                                      CMPIStatus *rc);
    CMPIStatus (*setInstance)(CMCIClient *cl, CMPIObjectPath *op, CMPIInstance *inst,
                              CMPIFlags flags, char **properties);
    CMPIStatus (*deleteInstance)(CMCIClient *cl, CMPIObjectPath *op);
    CMPIEnumeration *(*execQuery)(CMCIClient *cl, CMPIObjectPath *op, const char *query,
                                  const char *lang, CMPIStatus *rc);
    CMPIEnumeration *(*enumInstanceNames)(CMCIClient *cl, CMPIObjectPath *op, CMPIStatus *rc);
    CMPIEnumeration *(*enumInstances)(CMCIClient *cl, CMPIObjectPath *op, CMPIFlags flags,
                                      char **properties, CMPIStatus *rc);
    CMPIEnumeration *(*associators)(CMCIClient *cl, CMPIObjectPath *op, const char *assocClass,
                                    const char *resultClass, const char *role,
                                    const char *resultRole, CMPIFlags flags, char **properties,
                                    CMPIStatus *rc);
    CMPIEnumeration *(*associatorNames)(CMCIClient *cl, CMPIObjectPath *op, const char *assocClass,
                                        const char *resultClass, const char *role,
                                        const char *resultRole, CMPIStatus *rc);
    CMPIEnumeration *(*references)(CMCIClient *cl, CMPIObjectPath *op, const char *resultClass,
                                   const char *role, CMPIFlags flags, char **properties,
                                   CMPIStatus *rc);
    CMPIEnumeration *(*referenceNames)(CMCIClient *cl, CMPIObjectPath *op, const char *resultClass,
                                       const char *role, CMPIStatus *rc);
    CMPIData (*invokeMethod)(CMCIClient *cl, CMPIObjectPath *op, const char *method, CMPIArgs *in,
                             CMPIArgs *out, CMPIStatus *rc);
    /* A CMPI_chars value is value->chars (the object setters take the text itself). */
    CMPIStatus (*setProperty)(CMCIClient *cl, CMPIObjectPath *op, const char *name,
                              CMPIValue *value, CMPIType type);
    CMPIData (*getProperty)(CMCIClient *cl, CMPIObjectPath *op, const char *name, CMPIStatus *rc);
};

/*
 * A client for the CIM server at hn (NULL: "localhost"), scheme "http" or
 * "https" (NULL: "http"), port (NULL: "5989" for "https", else "5988"; a port
 * starting with '/' names a Unix-domain socket), HTTP Basic credentials user
 * and pwd (no Authorization header when user is NULL). cmciConnect checks no
 * certificate; cmciConnect2 checks as verifyMode says, and presents the
 * client certificate certFile with key keyFile when given.
 */
CMCIClient *cmciConnect(const char *hn, const char *scheme, const char *port, const char *user,
                        const char *pwd, CMPIStatus *rc);
CMCIClient *cmciConnect2(const char *hn, const char *scheme, const char *port, const char *user,
                         const char *pwd, int verifyMode, const char *trustStore,
                         const char *certFile, const char *keyFile, CMPIStatus *rc);

/* A path in nameSpace of className (either may be NULL), without keys. */
CMPIObjectPath *newCMPIObjectPath(const char *nameSpace, const char *className, CMPIStatus *rc);
#define native_new_CMPIObjectPath newCMPIObjectPath

#ifdef __cplusplus
}
#endif

#endif
