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

ArrayObj *copyArray(const ArrayObj &a) {
    ArrayObj *copy = makeArray(a.elemType, 0);
    copy->growable = a.growable;
    try {
        copy->elems = a.elems;
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

CMPIEnumeration *clone(const CMPIEnumeration *en, CMPIStatus *rc) {
    return guard(rc, static_cast<CMPIEnumeration *>(nullptr), [&]() -> CMPIEnumeration * {
        const EnumerationObj *obj = self<EnumerationObj>(en);
        if (obj == nullptr) {
            setRc(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        EnumerationObj *copy = makeEnumeration(copyArray(*obj->array));
        copy->cursor = obj->cursor;
        return &copy->cmpi;
    });
}

CMPIData getNext(const CMPIEnumeration *en, CMPIStatus *rc) {
    EnumerationObj *obj = self<EnumerationObj>(en);
    if (obj == nullptr) {
        setRc(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return badData();
    }
    if (obj->cursor >= obj->array->elems.size()) {
        setRc(rc, CMPI_RC_ERR_NOT_FOUND);
        return badData();
    }
    setRc(rc, CMPI_RC_OK);
    return obj->array->elems[obj->cursor++].data();
}

CMPIBoolean hasNext(const CMPIEnumeration *en, CMPIStatus *rc) {
    const EnumerationObj *obj = self<EnumerationObj>(en);
    setRc(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj && obj->cursor < obj->array->elems.size();
}

CMPIArray *toArray(const CMPIEnumeration *en, CMPIStatus *rc) {
    const EnumerationObj *obj = self<EnumerationObj>(en);
    setRc(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? &obj->array->cmpi : nullptr;
}

// Takes over array: a native one of its own is adopted, anything else copied
// and released.
ArrayObj *adoptArray(CMPIArray *array) {
    if (array == nullptr)
        return makeArray(CMPI_null, 0);
    if (array->ft == &arrayFT) {
        ArrayObj *a = self<ArrayObj>(array);
        return a->borrowed ? copyArray(*a) : a;
    }
    struct Releaser {
        CMPIArray *a;
        ~Releaser() { a->ft->release(a); }
    } releaser{array};
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = array->ft->getSize(array, &st);
    const CMPIType t = array->ft->getSimpleType(array, &st);
    if (st.rc != CMPI_RC_OK)
        return nullptr;
    ArrayObj *copy = makeArray(t, 0);
    try {
        for (CMPICount i = 0; i < n; ++i) {
            Value v(copy->elemType);
            CMPIData d = array->ft->getElementAt(array, i, &st);
            if (st.rc != CMPI_RC_OK || v.assign(d) != CMPI_RC_OK) {
                delete copy;
                return nullptr;
            }
            copy->elems.push_back(std::move(v));
        }
    } catch (...) {
        delete copy;
        throw;
    }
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
    return guard(rc, static_cast<CMPIEnumeration *>(nullptr), [&]() -> CMPIEnumeration * {
        ArrayObj *a = adoptArray(array);
        if (a == nullptr) {
            setRc(rc, CMPI_RC_ERR_FAILED);
            return nullptr;
        }
        return &makeEnumeration(a)->cmpi;
    });
}
