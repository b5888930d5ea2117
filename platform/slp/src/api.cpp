// The exported C functions of <slp.h>: argument checks and forwards to the
// C++ core; every one runs the core inside guard(), so no exception leaves
// them.
#include <memory>
#include <new>

#include "handle.h"
#include "ua_config.h"

#define SLP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The C face's one guard: memory that ran out is SLP_MEMORY_ALLOC_FAILED,
// anything else that escaped the core SLP_INTERNAL_SYSTEM_ERROR.
template <class F>
SLPError guard(F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        // A C caller cannot catch a C++ exception, so both handlers turn it into a return code.
        // The catch-all has to stay last, as the language requires.
        return SLP_MEMORY_ALLOC_FAILED;
    } catch (...) {
        return SLP_INTERNAL_SYSTEM_ERROR;
    }
}

}  // namespace

SLP_EXPORT SLPError SLPOpen(const char *pcLang, SLPBoolean bIsAsync, SLPHandle *phSLP) {
    if (phSLP == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    *phSLP = nullptr;
    // The handle was set to null above, so a caller whose asynchronous request is refused holds
    // null and not an uninitialised pointer.
    if (bIsAsync != SLP_FALSE) {
        return SLP_NOT_IMPLEMENTED;
    }
    return guard([&] {
        // The unique_ptr owns the handle until release(). If copying the language string throws,
        // the handle is freed and *phSLP stays null.
        auto h = std::make_unique<xcu::slp::Handle>();
        h->lang = pcLang == nullptr || *pcLang == '\0' ? xcu::slp::kDefaultLang : pcLang;
        *phSLP = h.release();
        return SLP_OK;
    });
}

SLP_EXPORT void SLPClose(SLPHandle hSLP) {
    xcu::slp::Handle *h = xcu::slp::handle_from(hSLP);
    if (h != nullptr) {
        h->magic = 0;
        delete h;
    }
}

SLP_EXPORT SLPError SLPAssociateIFList(SLPHandle hSLP, const char *pcMcastIFList) {
    xcu::slp::Handle *h = xcu::slp::handle_from(hSLP);
    if (h == nullptr || pcMcastIFList == nullptr || *pcMcastIFList == '\0') {
        return SLP_PARAMETER_BAD;
    }
    return guard([&] {
        // The text is copied, replacing any earlier list, and is not parsed here. Addresses and
        // names are resolved afresh by each search, so an unknown interface name still returns
        // SLP_OK from this call.
        h->interfaces = pcMcastIFList;
        return SLP_OK;
    });
}

SLP_EXPORT SLPError SLPFindSrvs(SLPHandle hSLP, const char *pcServiceType, const char *pcScopeList,
                                const char *pcSearchFilter, SLPSrvURLCallback *callback,
                                void *pvCookie) {
    xcu::slp::Handle *h = xcu::slp::handle_from(hSLP);
    if (h == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    // The caller's callback runs inside this guard too, so a C++ exception thrown from it ends the
    // search and comes back as an error code. The remaining arguments are checked by
    // find_services.
    return guard([&] {
        return xcu::slp::find_services(*h, pcServiceType, pcScopeList, pcSearchFilter, callback,
                                       pvCookie);
    });
}

SLP_EXPORT SLPError SLPFindAttrs(SLPHandle hSLP, const char *pcURLOrServiceType,
                                 const char *pcScopeList, const char *pcAttrIds,
                                 SLPAttrCallback *callback, void *pvCookie) {
    xcu::slp::Handle *h = xcu::slp::handle_from(hSLP);
    if (h == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    return guard([&] {
        return xcu::slp::find_attributes(*h, pcURLOrServiceType, pcScopeList, pcAttrIds, callback,
                                         pvCookie);
    });
}
