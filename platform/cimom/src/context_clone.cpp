// native_clone_CMPIContext: the server's export for providers whose worker
// threads outlive the request (not part of CMPI). It copies every entry into
// a new native context, so it works for any context a provider was given.
#include "cimom/context.h"

#include "xcunative/objects.h"

extern "C" CMPI_EXPORT CMPIContext *native_clone_CMPIContext(const CMPIContext *ctx) {
    if (!ctx)
        return nullptr;
    CMPIContext *copy = native_new_CMPIContext(nullptr);
    if (!copy)
        return nullptr;
    CMPICount n = ctx->ft->getEntryCount(ctx, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        CMPIStatus rc{};
        CMPIData d = ctx->ft->getEntryAt(ctx, i, &name, &rc);
        const char *key = name ? CMGetCharPtr(name) : nullptr;
        if (rc.rc != CMPI_RC_OK || !key)
            continue;
        bool null = (d.state & CMPI_nullValue) != 0;
        copy->ft->addEntry(copy, key, null ? nullptr : &d.value,
                           null ? CMPIType(CMPI_null) : d.type);
    }
    return copy;
}
