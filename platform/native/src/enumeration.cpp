// CMPIEnumeration: a cursor over an array the enumeration owns.
#include "native_internal.h"

namespace xcu::native {

namespace {

// Walks an array from front to back through a cursor kept in the enumeration object. A new
// enumeration takes the caller's array over through adopt_array, and make_enumeration stores it;
// from then on the enumeration's destructor frees it. getNext moves the cursor, hasNext tests the
// same bound, and toArray lends out the whole array whatever the cursor.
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
        EnumerationObj *copy = make_enumeration(copy_array(&obj->array->cmpi));
        // The clone has its own array and resumes where the source stands; from here the two
        // advance separately.
        copy->cursor = obj->cursor;
        return &copy->cmpi;
    });
}

CMPIData getNext(const CMPIEnumeration *en, CMPIStatus *rc) {
    EnumerationObj *obj = self<EnumerationObj>(en);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return bad_data();
    }
    if (obj->cursor >= obj->array->elems.size()) {
        set_status(rc, CMPI_RC_ERR_NOT_FOUND);
        return bad_data();
    }
    set_status(rc, CMPI_RC_OK);
    // The cursor moves on success alone. With three elements it goes 0, 1, 2, 3, and further calls
    // give CMPI_RC_ERR_NOT_FOUND.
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
ArrayObj *adopt_array(CMPIArray *array) {
    if (array == nullptr)
        return make_array(CMPI_null, 0);
    // The table is compared before the borrowed flag is read. A borrowed array still has an owner
    // that deletes it, so it is copied.
    if (array->ft == &array_ft && !self<ArrayObj>(array)->borrowed)
        return self<ArrayObj>(array);
    ArrayObj *copy = copy_array(array);
    // Released after the copy is taken, and also when the copy came back null, since the caller
    // has given the array up.
    if (array->ft != &array_ft)
        array->ft->release(array);
    return copy;
}

}  // namespace

CMPIEnumerationFT enumeration_ft = {200, release, clone, getNext, hasNext, toArray};

// Owns adopted from the call on, even when the allocation throws. adopted must not be null.
EnumerationObj *make_enumeration(ArrayObj *adopted) {
    EnumerationObj *obj = nullptr;
    try {
        obj = new EnumerationObj;
    } catch (...) {
        delete adopted;
        throw;
    }
    obj->cmpi = {obj, &enumeration_ft};
    // Makes adopt_array copy this array, not take it a second time, when a caller passes the
    // result of toArray to a new enumeration.
    adopted->borrowed = true;
    obj->array = adopted;
    return obj;
}

EnumerationObj::~EnumerationObj() { delete array; }

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIEnumeration *native_new_CMPIEnumeration(CMPIArray *array, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIEnumeration *>(nullptr), [&]() -> CMPIEnumeration * {
        ArrayObj *a = adopt_array(array);
        if (a == nullptr) {
            set_status(rc, CMPI_RC_ERR_FAILED);
            return nullptr;
        }
        return &make_enumeration(a)->cmpi;
    });
}
