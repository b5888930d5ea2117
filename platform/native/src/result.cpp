// CMPIResult: collects what a provider returns, for the server to read back.
#include <atomic>

#include "native_internal.h"

namespace xcu::native {

namespace {

// A borrowed result is left in place and still answers OK. An owned one is deleted, and its
// destructor releases the stored error.
CMPIStatus release(CMPIResult *rslt) {
    ResultObj *obj = self<ResultObj>(rslt);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

// Makes an owned deep copy: the items, the done flag and a clone of the error. The copy shares
// nothing with the source, so either can be released first.
CMPIResult *clone(const CMPIResult *rslt, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIResult *>(nullptr), [&]() -> CMPIResult * {
        const ResultObj *obj = self<ResultObj>(rslt);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        ResultObj *copy = new ResultObj;
        copy->cmpi = {copy, &result_ft};
        try {
            // This runs Value's copy constructor for each item. An item that cannot be copied
            // becomes a null value marked bad, and the clone goes on.
            copy->items = obj->items;
            copy->done = obj->done;
            if (obj->error) {
                CMPIStatus st{CMPI_RC_OK, nullptr};
                copy->error = obj->error->ft->clone(obj->error, &st);
            }
        } catch (...) {
            // The copy is still a raw pointer here, so it must be deleted before guard_result gets
            // the exception.
            delete copy;
            throw;
        }
        return &copy->cmpi;
    });
}

// Null means that nobody watches. It is atomic because one thread may set it while others return
// data.
std::atomic<native_result_watch> watch{nullptr};

// Common path of the three data-returning functions; call is the name the watch is told.
CMPIStatus add(const CMPIResult *rslt, const CMPIValue *value, CMPIType type, const char *call) {
    return guard_status([&] {
        ResultObj *obj = self<ResultObj>(rslt);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        // Loaded once into w, so a watch cleared between the test and the call cannot lead to a
        // call through null. The watch sees the caller's value before it is checked or copied,
        // even if assign then refuses it.
        if (native_result_watch w = watch.load())
            w(rslt, value, type, call);
        Value v;
        // With Chars::Direct a CMPI_chars value pointer is the text itself. The item is appended
        // only after assign succeeds, so a refused value leaves the list as it was.
        CMPIrc rc = v.assign(value, type, Chars::Direct);
        if (rc != CMPI_RC_OK)
            return status(rc);
        obj->items.push_back(std::move(v));
        return status(CMPI_RC_OK);
    });
}

CMPIStatus returnData(const CMPIResult *rslt, const CMPIValue *value, const CMPIType type) {
    return add(rslt, value, type, "CMPIResult.returnData");
}

CMPIStatus returnInstance(const CMPIResult *rslt, const CMPIInstance *inst) {
    // Tested here because Value::assign would take a null pointer as a null value and not refuse
    // it.
    if (inst == nullptr)
        return status(CMPI_RC_ERR_INVALID_PARAMETER);
    CMPIValue v{};
    v.inst = const_cast<CMPIInstance *>(inst);
    return add(rslt, &v, CMPI_instance, "CMPIResult.returnInstance");
}

CMPIStatus returnObjectPath(const CMPIResult *rslt, const CMPIObjectPath *ref) {
    if (ref == nullptr)
        return status(CMPI_RC_ERR_INVALID_PARAMETER);
    CMPIValue v{};
    v.ref = const_cast<CMPIObjectPath *>(ref);
    return add(rslt, &v, CMPI_ref, "CMPIResult.returnObjectPath");
}

CMPIStatus returnDone(const CMPIResult *rslt) {
    ResultObj *obj = self<ResultObj>(rslt);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    obj->done = true;
    return status(CMPI_RC_OK);
}

CMPIStatus returnError(const CMPIResult *rslt, const CMPIError *er) {
    ResultObj *obj = self<ResultObj>(rslt);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (er == nullptr)
        return status(CMPI_RC_ERR_INVALID_PARAMETER);
    CMPIStatus st{CMPI_RC_OK, nullptr};
    // Cloned before the old error is released: a failed clone keeps the old one, and er may even
    // be the stored error itself.
    CMPIError *copy = er->ft->clone(er, &st);
    // A null clone that reports OK still has to fail, so it becomes CMPI_RC_ERR_FAILED.
    if (copy == nullptr)
        return status(st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED);
    if (obj->error)
        obj->error->ft->release(obj->error);
    obj->error = copy;
    return status(CMPI_RC_OK);
}

// Gives null for a null result or one with another function table, so the server's read functions
// below treat it as empty.
ResultObj *native(const CMPIResult *rslt) {
    return rslt && rslt->ft == &result_ft ? self<ResultObj>(rslt) : nullptr;
}

}  // namespace

CMPIResultFT result_ft = {
    200, release, clone, returnData, returnInstance, returnObjectPath, returnDone, returnError};

ResultObj::~ResultObj() {
    if (error)
        error->ft->release(error);
}

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIResult *native_new_CMPIResult(CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIResult *>(nullptr), [] {
        ResultObj *obj = new ResultObj;
        obj->cmpi = {obj, &result_ft};
        return &obj->cmpi;
    });
}

extern "C" void native_set_result_watch(native_result_watch w) { watch.store(w); }

extern "C" CMPICount native_result_count(const CMPIResult *rslt) {
    const ResultObj *obj = native(rslt);
    return obj ? static_cast<CMPICount>(obj->items.size()) : 0;
}

// The data still belongs to the result: its pointers hold while the item stays in the result, so a
// caller must not release them.
extern "C" CMPIData native_result_at(const CMPIResult *rslt, CMPICount index) {
    const ResultObj *obj = native(rslt);
    if (obj == nullptr || index >= obj->items.size())
        return bad_data();
    return obj->items[index].data();
}

extern "C" CMPIBoolean native_result_done(const CMPIResult *rslt) {
    const ResultObj *obj = native(rslt);
    return obj && obj->done;
}

extern "C" const CMPIError *native_result_error(const CMPIResult *rslt) {
    const ResultObj *obj = native(rslt);
    return obj ? obj->error : nullptr;
}

extern "C" CMPIEnumeration *native_result_take_enumeration(CMPIResult *rslt, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIEnumeration *>(nullptr), [&]() -> CMPIEnumeration * {
        ResultObj *obj = native(rslt);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        // The first item decides the type. Text returned as CMPI_chars was stored as CMPI_string,
        // so the two may be mixed.
        const CMPIType type =
            obj->items.empty() ? static_cast<CMPIType>(CMPI_null) : obj->items.front().data().type;
        // All items are checked before any is moved, so a mismatch leaves the result whole:
        // uint32, uint32, string fails at the third with all three still there.
        for (const Value &v : obj->items)
            if (v.data().type != type) {
                set_status(rc, CMPI_RC_ERR_TYPE_MISMATCH);
                return nullptr;
            }
        ArrayObj *a = make_array(type, 0);
        a->elem_type = type;
        a->elems = std::move(obj->items);
        // A moved-from vector has unspecified contents; clearing it makes native_result_count give
        // 0 from now on.
        obj->items.clear();
        return &make_enumeration(a)->cmpi;
    });
}
