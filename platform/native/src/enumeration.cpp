// CMPIEnumeration: a cursor over an array the enumeration owns.
#include "native_internal.hpp"

namespace xcunative {

namespace {

CMPIStatus release(CMPIEnumeration *en) {
    EnumerationObj *obj = self<EnumerationObj>(en);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

CMPIEnumeration *clone(const CMPIEnumeration *en, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIEnumeration *>(nullptr), [&]() -> CMPIEnumeration * {
        const EnumerationObj *obj = self<EnumerationObj>(en);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        EnumerationObj *copy = makeEnumeration(copyArray(&obj->array->cmpi));
        copy->cursor = obj->cursor;
        return &copy->cmpi;
    });
}

CMPIData getNext(const CMPIEnumeration *en, CMPIStatus *rc) {
    EnumerationObj *obj = self<EnumerationObj>(en);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return badData();
    }
    if (obj->cursor >= obj->array->elems.size()) {
        set_status(rc, CMPI_RC_ERR_NOT_FOUND);
        return badData();
    }
    set_status(rc, CMPI_RC_OK);
    return obj->array->elems[obj->cursor++].data();
}

CMPIBoolean hasNext(const CMPIEnumeration *en, CMPIStatus *rc) {
    const EnumerationObj *obj = self<EnumerationObj>(en);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj && obj->cursor < obj->array->elems.size();
}

CMPIArray *toArray(const CMPIEnumeration *en, CMPIStatus *rc) {
    const EnumerationObj *obj = self<EnumerationObj>(en);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? &obj->array->cmpi : nullptr;
}

// Takes over array: a native one of its own is adopted, anything else copied
// (and released when it is not native).
ArrayObj *adoptArray(CMPIArray *array) {
    if (array == nullptr)
        return makeArray(CMPI_null, 0);
    if (array->ft == &arrayFT && !self<ArrayObj>(array)->borrowed)
        return self<ArrayObj>(array);
    ArrayObj *copy = copyArray(array);
    if (array->ft != &arrayFT)
        array->ft->release(array);
    return copy;
}

}  // namespace

CMPIEnumerationFT enumerationFT = {200, release, clone, getNext, hasNext, toArray};

EnumerationObj *makeEnumeration(ArrayObj *adopted) {
    EnumerationObj *obj = nullptr;
    try {
        obj = new EnumerationObj;
    } catch (...) {
        delete adopted;
        throw;
    }
    obj->cmpi = {obj, &enumerationFT};
    adopted->borrowed = true;
    obj->array = adopted;
    return obj;
}

EnumerationObj::~EnumerationObj() { delete array; }

}  // namespace xcunative

using namespace xcunative;

extern "C" CMPIEnumeration *native_new_CMPIEnumeration(CMPIArray *array, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIEnumeration *>(nullptr), [&]() -> CMPIEnumeration * {
        ArrayObj *a = adoptArray(array);
        if (a == nullptr) {
            set_status(rc, CMPI_RC_ERR_FAILED);
            return nullptr;
        }
        return &makeEnumeration(a)->cmpi;
    });
}
