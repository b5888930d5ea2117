/*
 * Implements the enumerations that operations return: a vector of held values, read one by one
 * through a cursor or as a whole through toArray. make_enumeration builds the object and the table
 * functions find it through hdl. Reading alters the object even behind a const pointer, as getNext
 * moves the cursor and toArray stores its array.
 */
#include "enumeration.h"

#include "failure.h"

#include "xcunative/objects.h"

namespace xcu::cimclient {

namespace {

struct EnumObj {
    CMPIEnumeration cmpi{};
    CMPIType type = CMPI_null;
    // Handed-out values are not cloned, so the enumeration must outlive their use.
    std::vector<Held> items;
    // Index of the next item; equal to items.size() at the end.
    std::size_t cursor = 0;
    Owned<CMPIArray> array;  // made by toArray, handed out as the enumeration's own
};

EnumObj *self(const CMPIEnumeration *en) noexcept {
    return en ? static_cast<EnumObj *>(en->hdl) : nullptr;
}

void set_rc(CMPIStatus *rc, CMPIrc code) noexcept {
    if (rc)
        *rc = CMPIStatus{code, nullptr};
}

CMPIStatus release(CMPIEnumeration *en) {
    delete self(en);
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

CMPIEnumeration *clone(const CMPIEnumeration *en, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIEnumeration *>(nullptr), [&]() -> CMPIEnumeration * {
        const EnumObj *obj = self(en);
        if (obj == nullptr)
            throw Failure(CMPI_RC_ERR_INVALID_HANDLE, "not an enumeration");
        std::vector<Held> copies;
        copies.reserve(obj->items.size());
        for (const Held &h : obj->items) copies.push_back(clone_value(h.data()));
        Owned<CMPIEnumeration> e = make_enumeration(obj->type, std::move(copies));
        // The copy resumes where the original stands: with the cursor at 2, both return items[2]
        // next.
        self(e.get())->cursor = obj->cursor;
        return e.release();
    });
}

CMPIData getNext(const CMPIEnumeration *en, CMPIStatus *rc) {
    EnumObj *obj = self(en);
    // At the end the cursor stays put, so further calls keep failing with CMPI_RC_ERR_NOT_FOUND.
    if (obj == nullptr || obj->cursor >= obj->items.size()) {
        set_rc(rc, obj ? CMPI_RC_ERR_NOT_FOUND : CMPI_RC_ERR_INVALID_HANDLE);
        CMPIData d{};
        d.state = CMPI_badValue;
        return d;
    }
    set_rc(rc, CMPI_RC_OK);
    return obj->items[obj->cursor++].data();
}

CMPIBoolean hasNext(const CMPIEnumeration *en, CMPIStatus *rc) {
    const EnumObj *obj = self(en);
    set_rc(rc, obj ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
    return obj && obj->cursor < obj->items.size();
}

CMPIArray *toArray(const CMPIEnumeration *en, CMPIStatus *rc) {
    return guarded(rc, static_cast<CMPIArray *>(nullptr), [&]() -> CMPIArray * {
        EnumObj *obj = self(en);
        if (obj == nullptr)
            throw Failure(CMPI_RC_ERR_INVALID_HANDLE, "not an enumeration");
        if (obj->type == CMPI_class)
            throw Failure(CMPI_RC_ERR_NOT_SUPPORTED, "classes have no array form");
        // Built once from all items, whatever the cursor; later calls return the same array, which
        // the caller must not release.
        if (!obj->array) {
            Owned<CMPIArray> ar = own(native_new_CMPIArray(
                static_cast<CMPICount>(obj->items.size()), obj->type, nullptr));
            for (std::size_t i = 0; i < obj->items.size(); ++i) {
                const CMPIData &d = obj->items[i].data();
                // A null item is skipped but keeps its index, so later items stay in place.
                if (!(d.state & CMPI_nullValue) &&
                    ar->ft->setElementAt(ar.get(), static_cast<CMPICount>(i), &d.value, obj->type)
                            .rc != CMPI_RC_OK)
                    throw std::bad_alloc();
            }
            // Stored after it is fully filled, so a failure leaves no partial array behind.
            obj->array = std::move(ar);
        }
        return obj->array.get();
    });
}

CMPIEnumerationFT enumeration_ft = {1, release, clone, getNext, hasNext, toArray};

}  // namespace

Owned<CMPIEnumeration> make_enumeration(CMPIType type, std::vector<Held> items) {
    auto *obj = new EnumObj;
    obj->type = type;
    obj->items = std::move(items);
    obj->cmpi.hdl = obj;
    obj->cmpi.ft = &enumeration_ft;
    return Owned<CMPIEnumeration>(&obj->cmpi);
}

}  // namespace xcu::cimclient
