// CMPIArray: elements of one type, fixed size or (size 0 at creation) growable.
#include "native_internal.h"

namespace xcu::native {

namespace {

// Implements CMPIArray as a vector of values that share one element type. Types pass through
// base_type, which drops the array bit and turns CMPI_chars into CMPI_string, so that the type
// given at creation and the type given with an element compare equal. New arrays come from
// make_array and copies from copy_array, which clone uses as well; both return a raw pointer that
// the caller must release.
CMPIType base_type(CMPIType t) {
    t = static_cast<CMPIType>(t & ~CMPI_ARRAY);
    return t == CMPI_chars ? static_cast<CMPIType>(CMPI_string) : t;
}

CMPIStatus release(CMPIArray *a) {
    ArrayObj *obj = self<ArrayObj>(a);
    if (obj == nullptr)
        return status(CMPI_RC_ERR_INVALID_HANDLE);
    if (!obj->borrowed)
        delete obj;
    return status(CMPI_RC_OK);
}

CMPIArray *clone(const CMPIArray *a, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIArray *>(nullptr), [&]() -> CMPIArray * {
        const ArrayObj *obj = self<ArrayObj>(a);
        if (obj == nullptr) {
            set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
            return nullptr;
        }
        return &copy_array(a)->cmpi;
    });
}

CMPICount getSize(const CMPIArray *a, CMPIStatus *rc) {
    const ArrayObj *obj = self<ArrayObj>(a);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? static_cast<CMPICount>(obj->elems.size()) : 0;
}

CMPIType getSimpleType(const CMPIArray *a, CMPIStatus *rc) {
    const ArrayObj *obj = self<ArrayObj>(a);
    set_status(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj ? obj->elem_type : static_cast<CMPIType>(CMPI_null);
}

CMPIData getElementAt(const CMPIArray *a, CMPICount index, CMPIStatus *rc) {
    const ArrayObj *obj = self<ArrayObj>(a);
    if (obj == nullptr) {
        set_status(rc, CMPI_RC_ERR_INVALID_HANDLE);
        return bad_data();
    }
    if (index >= obj->elems.size()) {
        set_status(rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
        return bad_data();
    }
    set_status(rc, CMPI_RC_OK);
    return obj->elems[index].data();
}

// Index equal to the current size appends, but only to a growable array: with two elements, index
// 2 adds a third and index 3 gives CMPI_RC_ERR_NO_SUCH_PROPERTY, while a fixed array of two
// refuses both.
CMPIStatus setElementAt(CMPIArray *a, CMPICount index, const CMPIValue *value, CMPIType type) {
    return guard_status([&] {
        ArrayObj *obj = self<ArrayObj>(a);
        if (obj == nullptr)
            return status(CMPI_RC_ERR_INVALID_HANDLE);
        bool append = obj->growable && index == obj->elems.size();
        if (index >= obj->elems.size() && !append)
            return status(CMPI_RC_ERR_NO_SUCH_PROPERTY);
        // A null is accepted whatever type comes with it, so the type check below applies to real
        // values only.
        bool null = value == nullptr || type == CMPI_null;
        if (!null && base_type(type) != obj->elem_type)
            return status(CMPI_RC_ERR_TYPE_MISMATCH);
        // The new value is built apart from the array, so a failed assign leaves the old element
        // and the size as they were.
        Value v(obj->elem_type);
        if (!null) {
            CMPIrc rc = v.assign(value, type, Chars::InValue);
            if (rc != CMPI_RC_OK)
                return status(rc);
        }
        if (append)
            obj->elems.push_back(std::move(v));
        else
            obj->elems[index] = std::move(v);
        return status(CMPI_RC_OK);
    });
}

}  // namespace

CMPIArrayFT array_ft = {200, release, clone, getSize, getSimpleType, getElementAt, setElementAt};

// Returns null for a null source and for a foreign array that reports an error or holds an element
// that cannot be taken over; running out of memory throws instead, so callers need to handle both.
ArrayObj *copy_array(const CMPIArray *src) {
    if (src == nullptr)
        return nullptr;
    // The test is on the table's address: an array whose ft points anywhere else is read through
    // its own functions below.
    if (src->ft == &array_ft) {
        const ArrayObj *a = self<ArrayObj>(src);
        ArrayObj *copy = make_array(a->elem_type, 0);
        copy->elem_type = a->elem_type;
        // make_array with size 0 marks the copy growable, so the source's flag must be put back;
        // otherwise the copy of a fixed array of three would accept an append at index 3.
        copy->growable = a->growable;
        try {
            copy->elems = a->elems;
        } catch (...) {
            delete copy;
            throw;
        }
        return copy;
    }
    // An array of another implementation: element by element.
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = src->ft->getSize(src, &st);
    const CMPIType t = src->ft->getSimpleType(src, &st);
    if (st.rc != CMPI_RC_OK)
        return nullptr;
    // Starting from size 0 also leaves this copy growable, whatever the source allowed.
    ArrayObj *copy = make_array(t, 0);
    try {
        for (CMPICount i = 0; i < n; ++i) {
            Value v(copy->elem_type);
            const CMPIData d = src->ft->getElementAt(src, i, &st);
            // One bad element gives up the whole copy, so a caller never gets a shortened array.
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

// The size also decides the kind: 3 with CMPI_chars gives three CMPI_string elements and a fixed
// length, 0 gives an empty array that can grow.
ArrayObj *make_array(CMPIType elem_type, CMPICount size) {
    ArrayObj *obj = new ArrayObj;
    obj->cmpi = {obj, &array_ft};
    obj->elem_type = base_type(elem_type);
    obj->growable = size == 0;
    try {
        obj->elems.assign(size, Value(obj->elem_type));
    } catch (...) {
        delete obj;
        throw;
    }
    return obj;
}

}  // namespace xcu::native

using namespace xcu::native;

extern "C" CMPIArray *native_new_CMPIArray(CMPICount size, CMPIType type, CMPIStatus *rc) {
    return guard_result(rc, static_cast<CMPIArray *>(nullptr), [&]() -> CMPIArray * {
        CMPIType base = static_cast<CMPIType>(type & ~CMPI_ARRAY);
        // make_array takes any type, so unusable ones are turned away here; the array bit is
        // masked off first, which lets callers pass the type with or without it.
        if (base == CMPI_null || (base & CMPI_ARRAY) || !is_known_type(base)) {
            set_status(rc, CMPI_RC_ERR_INVALID_DATA_TYPE);
            return nullptr;
        }
        return &make_array(type, size)->cmpi;
    });
}
