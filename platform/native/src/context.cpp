// CMPIContext: named entries of a request (principal, flags, namespace, ...).
#include "native_internal.h"

namespace xcu::native {

namespace {

// Holds the named entries of a request behind the CMPIContext function table. It works on an
// entries member through the shared helpers set_named, get_named and get_named_at, and a name or
// index that is not there is reported as CMPI_RC_ERR_NO_SUCH_PROPERTY. Functions that may throw
// run inside guard_result or guard_status, so that no exception crosses into a C caller.
CMPIStatus release(CMPIContext *ctx) {
    ContextObj *obj = self<ContextObj>(ctx);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

// An independent copy, valid after the original is released.
CMPIContext *clone(const CMPIContext *ctx, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIContext *>(nullptr), [&]() -> CMPIContext * {
        const ContextObj *obj = self<ContextObj>(ctx);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        ContextObj *copy = new ContextObj;
        // The copy gets its own handle and table pointer and takes over only the entries; the
        // source's borrowed flag is not carried along.
        copy->cmpi = {copy, &context_ft};
        try {
            copy->entries = obj->entries;
        } catch (...) {
            delete copy;
            throw;
        }
        return &copy->cmpi;
    });
}

CMPIData getEntry(const CMPIContext *ctx, const char *name, CMPIStatus *rc) {
    const ContextObj *obj = self<ContextObj>(ctx);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return bad_data();
    }
    return get_named(obj->entries, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
}

CMPIData getEntryAt(const CMPIContext *ctx, CMPICount index, CMPIString **name, CMPIStatus *rc) {
    // Should the body throw, the caller gets this bad_data() fallback, with the code of the
    // exception in rc.
    return guard_result(rc, bad_data(), [&] {
        ContextObj *obj = self<ContextObj>(ctx);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return bad_data();
        }
        return get_named_at(obj->entries, index, name, CMPI_RC_ERR_NO_SUCH_PROPERTY, rc);
    });
}

CMPICount getEntryCount(const CMPIContext *ctx, CMPIStatus *rc) {
    const ContextObj *obj = self<ContextObj>(ctx);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? static_cast<CMPICount>(obj->entries.size()) : 0;
}

// ctx is const only in the signature: the entries behind the handle do change, so a context must
// not be read on another thread meanwhile.
CMPIStatus addEntry(const CMPIContext *ctx, const char *name, const CMPIValue *value,
                    const CMPIType type) {
    return guard_status([&] {
        ContextObj *obj = self<ContextObj>(ctx);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        return set_named(obj->entries, name, value, type);
    });
}

}  // namespace

// Filled by position, so the order has to follow the members of CMPIContextFT.
CMPIContextFT context_ft = {200, release, clone, getEntry, getEntryAt, getEntryCount, addEntry};

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIContext *native_new_CMPIContext(CMPIStatus *rc) {
    // When the allocation fails, the caller gets null with CMPI_RC_ERROR_SYSTEM in rc.
    return guard_result(rc, static_cast<CMPIContext *>(nullptr), [] {
        ContextObj *obj = new ContextObj;
        obj->cmpi = {obj, &context_ft};
        return &obj->cmpi;
    });
}
