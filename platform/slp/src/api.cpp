// The exported C functions of <slp.h>: argument checks and forwards to the
// C++ core; every one catches what the core may throw, so no exception
// leaves them.
#include <new>

#include "handle.h"
#include "ua_config.h"

#define SLP_EXPORT extern "C" __attribute__((visibility("default")))

SLP_EXPORT SLPError SLPOpen(const char *pcLang, SLPBoolean bIsAsync, SLPHandle *phSLP) {
    if (phSLP == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    *phSLP = nullptr;
    if (bIsAsync != SLP_FALSE) {
        return SLP_NOT_IMPLEMENTED;
    }
    auto *h = new (std::nothrow) slpua::Handle;
    if (h == nullptr) {
        return SLP_MEMORY_ALLOC_FAILED;
    }
    try {
        h->lang = pcLang == nullptr || *pcLang == '\0' ? slpua::kDefaultLang : pcLang;
    } catch (...) {
        delete h;
        return SLP_MEMORY_ALLOC_FAILED;
    }
    *phSLP = h;
    return SLP_OK;
}

SLP_EXPORT void SLPClose(SLPHandle hSLP) {
    slpua::Handle *h = slpua::handle_from(hSLP);
    if (h != nullptr) {
        h->magic = 0;
        delete h;
    }
}

SLP_EXPORT SLPError SLPAssociateIFList(SLPHandle hSLP, const char *pcMcastIFList) {
    slpua::Handle *h = slpua::handle_from(hSLP);
    if (h == nullptr || pcMcastIFList == nullptr || *pcMcastIFList == '\0') {
        return SLP_PARAMETER_BAD;
    }
    try {
        h->interfaces = pcMcastIFList;
    } catch (...) {
        return SLP_MEMORY_ALLOC_FAILED;
    }
    return SLP_OK;
}

SLP_EXPORT SLPError SLPFindSrvs(SLPHandle hSLP, const char *pcServiceType, const char *pcScopeList,
                                const char *pcSearchFilter, SLPSrvURLCallback *callback,
                                void *pvCookie) {
    slpua::Handle *h = slpua::handle_from(hSLP);
    if (h == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    try {
        return slpua::find_services(*h, pcServiceType, pcScopeList, pcSearchFilter, callback,
                                    pvCookie);
    } catch (const std::bad_alloc &) {
        return SLP_MEMORY_ALLOC_FAILED;
    } catch (...) {
        return SLP_INTERNAL_SYSTEM_ERROR;
    }
}

SLP_EXPORT SLPError SLPFindAttrs(SLPHandle hSLP, const char *pcURLOrServiceType,
                                 const char *pcScopeList, const char *pcAttrIds,
                                 SLPAttrCallback *callback, void *pvCookie) {
    slpua::Handle *h = slpua::handle_from(hSLP);
    if (h == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    try {
        return slpua::find_attributes(*h, pcURLOrServiceType, pcScopeList, pcAttrIds, callback,
                                      pvCookie);
    } catch (const std::bad_alloc &) {
        return SLP_MEMORY_ALLOC_FAILED;
    } catch (...) {
        return SLP_INTERNAL_SYSTEM_ERROR;
    }
}
