// CMPIArgs: named method arguments in order of first adding.
#include "native_internal.h"

namespace xcu::native {

namespace {

// Keeps named method arguments behind the CMPIArgs function table. The table functions first turn
// the handle back into an ArgsObj with self and answer CMPI_RC_ERR_INVALID_HANDLE when that gives
// null; storing and looking up are left to set_named, get_named and get_named_at on the args
// member. Release frees only an object not marked borrowed, yet reports OK for a borrowed one too.
CMPIStatus release(CMPIArgs *as) {
    ArgsObj *obj = self<ArgsObj>(as);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

CMPIArgs *clone(const CMPIArgs *as, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIArgs *>(nullptr), [&]() -> CMPIArgs * {
        const ArgsObj *obj = self<ArgsObj>(as);
        if (obj == nullptr) {
            // guard_result wrote CMPI_RC_OK before this body ran, so the error has to be set here;
            // a bare null return would leave rc saying OK.
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        ArgsObj *copy = new ArgsObj;
        copy->cmpi = {copy, &args_ft};
        try {
            copy->args = obj->args;
        } catch (...) {
            // Nothing owns the raw copy yet, so it is deleted by hand before the exception goes on
            // to guard_result.
            delete copy;
            throw;
        }
        return &copy->cmpi;
    });
}

CMPIStatus addArg(const CMPIArgs *as, const char *name, const CMPIValue *value,
                  const CMPIType type) {
    return guard_status([&] {
        ArgsObj *obj = self<ArgsObj>(as);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        return set_named(obj->args, name, value, type);
    });
}

CMPIData getArg(const CMPIArgs *as, const char *name, CMPIStatus *rc) {
    const ArgsObj *obj = self<ArgsObj>(as);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return bad_data();
    }
    return get_named(obj->args, name, CMPI_RC_ERR_NOT_FOUND, rc);
}

CMPIData getArgAt(const CMPIArgs *as, CMPICount index, CMPIString **name, CMPIStatus *rc) {
    return guard_result(rc, bad_data(), [&] {
        ArgsObj *obj = self<ArgsObj>(as);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return bad_data();
        }
        return get_named_at(obj->args, index, name, CMPI_RC_ERR_NOT_FOUND, rc);
    });
}

CMPICount getArgCount(const CMPIArgs *as, CMPIStatus *rc) {
    const ArgsObj *obj = self<ArgsObj>(as);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    // 0 stands for an empty list as well as a bad handle; only rc tells them apart.
    return obj ? static_cast<CMPICount>(obj->args.size()) : 0;
}

}  // namespace

CMPIArgsFT args_ft = {200, release, clone, addArg, getArg, getArgAt, getArgCount};

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIArgs *native_new_CMPIArgs(CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIArgs *>(nullptr), [] {
        ArgsObj *obj = new ArgsObj;
        obj->cmpi = {obj, &args_ft};
        return &obj->cmpi;
    });
}
