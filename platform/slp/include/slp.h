/*
 * Service Location Protocol user agent, source-compatible with OpenSLP's
 * <slp.h> for the calls this product makes.
 *
 * Conventions:
 * - Handles are synchronous: a Find call returns only after its last callback,
 *   and the callbacks run on the calling thread. One operation at a time per
 *   handle (SLP_HANDLE_IN_USE otherwise); a callback must not call back into
 *   the library on the same handle. Different handles may be used on different
 *   threads at the same time.
 * - Texts passed to callbacks belong to the library and are valid only during
 *   the call. On the last call the error code is SLP_LAST_CALL and the texts
 *   are NULL; a callback that returns SLP_FALSE ends the search at once, and no
 *   last call follows.
 * - Requests go by multicast (239.255.255.253, port 427) out of the associated
 *   interfaces, or out of every non-loopback IPv4 interface when none are
 *   associated; directory agents are never used. The associated list is copied,
 *   so the caller's text need not outlive the call.
 */
#ifndef SLP_H_INCLUDED
#define SLP_H_INCLUDED

#ifdef __cplusplus
extern "C" {
#endif

#define SLPAPI
#define SLPCALLBACK
#define SLPEXP

typedef void *SLPHandle;

typedef enum { SLP_FALSE = 0, SLP_TRUE = 1 } SLPBoolean;

typedef enum { SLP_LIFETIME_DEFAULT = 10800, SLP_LIFETIME_MAXIMUM = 65535 } SLPURLLifetime;

typedef enum {
    SLP_LAST_CALL = 1,
    SLP_OK = 0,
    SLP_LANGUAGE_NOT_SUPPORTED = -1,
    SLP_PARSE_ERROR = -2,
    SLP_INVALID_REGISTRATION = -3,
    SLP_SCOPE_NOT_SUPPORTED = -4,
    SLP_AUTHENTICATION_ABSENT = -6,
    SLP_AUTHENTICATION_FAILED = -7,
    SLP_INVALID_UPDATE = -13,
    SLP_REFRESH_REJECTED = -15,
    SLP_NOT_IMPLEMENTED = -17,
    SLP_BUFFER_OVERFLOW = -18,
    SLP_NETWORK_TIMED_OUT = -19,
    SLP_NETWORK_INIT_FAILED = -20,
    SLP_MEMORY_ALLOC_FAILED = -21,
    SLP_PARAMETER_BAD = -22,
    SLP_NETWORK_ERROR = -23,
    SLP_INTERNAL_SYSTEM_ERROR = -24,
    SLP_HANDLE_IN_USE = -25,
    SLP_TYPE_ERROR = -26
} SLPError;

typedef struct srvurl {
    char *s_pcSrvType;
    char *s_pcHost;
    int s_iPort;
    char *s_pcNetFamily;
    char *s_pcSrvPart;
} SLPSrvURL;

typedef SLPBoolean SLPCALLBACK SLPSrvURLCallback(SLPHandle hSLP, const char *pcSrvURL,
                                                 unsigned short sLifetime, SLPError errCode,
                                                 void *pvCookie);

typedef SLPBoolean SLPCALLBACK SLPAttrCallback(SLPHandle hSLP, const char *pcAttrList,
                                               SLPError errCode, void *pvCookie);

typedef SLPBoolean SLPCALLBACK SLPSrvTypeCallback(SLPHandle hSLP, const char *pcSrvTypes,
                                                  SLPError errCode, void *pvCookie);

typedef void SLPCALLBACK SLPRegReport(SLPHandle hSLP, SLPError errCode, void *pvCookie);

/*
 * Opens a handle. pcLang NULL or "" means "en". Asynchronous handles are not
 * implemented: bIsAsync SLP_TRUE gives SLP_NOT_IMPLEMENTED. On any error
 * *phSLP is NULL.
 */
SLPEXP SLPError SLPAPI SLPOpen(const char *pcLang, SLPBoolean bIsAsync, SLPHandle *phSLP);

/* Closes a handle; NULL is ignored. */
SLPEXP void SLPAPI SLPClose(SLPHandle hSLP);

/*
 * Limits the multicast requests of the handle to these interfaces: a
 * comma-separated list of local IPv4 addresses or interface names. Entries
 * that are not local addresses of this host are dropped at each request; with
 * none left nothing is sent, and the search ends with only its last call.
 * SLP_PARAMETER_BAD for a NULL or empty list or a bad handle.
 */
SLPEXP SLPError SLPAPI SLPAssociateIFList(SLPHandle hSLP, const char *pcMcastIFList);

/*
 * Service request. pcServiceType must not be empty; pcScopeList NULL or ""
 * means "DEFAULT"; pcSearchFilter NULL or "" means every service. Each
 * distinct URL is reported once with SLP_OK, then one last call. Finding
 * nothing is not an error. SLP_NETWORK_ERROR (and no callback at all) when no
 * request could be sent.
 */
SLPEXP SLPError SLPAPI SLPFindSrvs(SLPHandle hSLP, const char *pcServiceType,
                                   const char *pcScopeList, const char *pcSearchFilter,
                                   SLPSrvURLCallback *callback, void *pvCookie);

/*
 * Attribute request for a service URL or a service type. pcAttrIds NULL or ""
 * asks for every attribute. Each answer with a non-empty list is reported
 * with SLP_OK, in wire form (not unescaped), then one last call; a network
 * error is reported to the callback as the error code instead.
 */
SLPEXP SLPError SLPAPI SLPFindAttrs(SLPHandle hSLP, const char *pcURLOrServiceType,
                                    const char *pcScopeList, const char *pcAttrIds,
                                    SLPAttrCallback *callback, void *pvCookie);

#ifdef __cplusplus
}
#endif

#endif
