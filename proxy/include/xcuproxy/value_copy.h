// The value copy that both pass-through libraries share: arrays element by
// element, the keys of a path from the last to the first, and the release of
// what a copy made once it is stored (the client library's add, set and store
// calls keep copies of their own). Only the single-value copy differs between
// the libraries, so it comes in as a function.
#pragma once

#include <CimClientLib/cmci.h>
#include <CimClientLib/native.h>

#include "xcu/cmpi_util.h"

namespace xcu::proxy {

// util_sfcc_single_data_copy or util_sfcc_data_copy of one library.
using ValueCopy = void (*)(CMPIData *src, CMPIData *dst, CMPIStatus *rc);

constexpr bool is_deep(CMPIType type) {
    return type == CMPI_ref || type == CMPI_instance || type == CMPI_dateTime ||
           (type & CMPI_ARRAY) != 0;
}

constexpr bool is_null(const CMPIData &d) { return (d.state & CMPI_nullValue) != 0; }

inline const char *text_of(const CMPIString *s) { return s != nullptr ? CMGetCharPtr(s) : nullptr; }

struct Release {
    template <typename T>
    void operator()(T *object) const {
        object->ft->release(object);
    }
};

// A CMPI or client object that this library owns and releases.
template <typename T>
using Owned = std::unique_ptr<T, Release>;

// A result for the caller's out-argument; without one it is released.
template <typename T>
void hand_out(T **out, T *result) {
    if (out != nullptr) {
        *out = result;
    } else if (result != nullptr) {
        result->ft->release(result);
    }
}

// The end calls: the connection first, then the object handed out with it.
template <typename T>
void end_both(CMCIClient *client, T *object) {
    if (client != nullptr) {
        client->ft->release(client);
    }
    if (object != nullptr) {
        object->ft->release(object);
    }
}

// The object of dst that a copy made, unless the copy shared src's handle.
inline void release_made(const CMPIData &src, const CMPIData &dst) {
    if (!is_deep(dst.type) || dst.value.inst == nullptr || dst.value.inst == src.value.inst) {
        return;
    }
    if ((dst.type & CMPI_ARRAY) != 0) {
        CMRelease(dst.value.array);
    } else if (dst.type == CMPI_ref) {
        CMRelease(dst.value.ref);
    } else if (dst.type == CMPI_instance) {
        CMRelease(dst.value.inst);
    } else {
        CMRelease(dst.value.dateTime);
    }
}

// The objects of a value that belong to its holder, strings included: a
// translated value, or a method's return value that the client library hands
// out.
inline void release_value(const CMPIData &d) {
    if (is_null(d) || d.value.inst == nullptr) {
        return;
    }
    if (d.type == CMPI_string) {
        CMRelease(d.value.string);
    } else {
        release_made(CMPIData{}, d);
    }
}

// One value copied for a store, and what the copy made released after it.
class Copied {
   public:
    Copied(const CMPIData &src, ValueCopy copy, CMPIStatus *rc) : src_(src), dst_(src) {
        copy(&src_, &dst_, rc);
    }
    ~Copied() { release_made(src_, dst_); }
    Copied(const Copied &) = delete;
    Copied &operator=(const Copied &) = delete;

    CMPIType type() const { return dst_.type; }
    const CMPIValue *value() const { return &dst_.value; }

   private:
    CMPIData src_;
    CMPIData dst_;
};

inline CMPIDateTime *copy_datetime(const CMPIDateTime *dt, CMPIStatus *rc) {
    const CMPIUint64 binary = dt->ft->getBinaryFormat(dt, rc);
    const CMPIBoolean interval = dt->ft->isInterval(dt, rc);
    return native_new_CMPIDateTime_fromBinary(binary, interval, rc);
}

// util_sfcc_data_copy: an array is rebuilt element by element, through single
// for elements of an object type; anything else goes to single. A null array
// stays null, and a null element stays null in the new array: it has no
// object to translate.
inline void copy_data(CMPIData *src, CMPIData *dst, CMPIStatus *rc, ValueCopy single) {
    if ((src->type & CMPI_ARRAY) == 0) {
        single(src, dst, rc);
        return;
    }
    *dst = *src;
    const CMPIArray *from = src->value.array;
    if (is_null(*src) || from == nullptr) {
        return;
    }
    const CMPIType element = src->type & static_cast<CMPIType>(~CMPI_ARRAY);
    const CMPICount size = from->ft->getSize(from, nullptr);
    CMPIArray *to = native_new_CMPIArray(size, element, rc);
    dst->value.array = to;
    if (to == nullptr) {
        dst->state = CMPI_nullValue;
        return;
    }
    const bool rebuilt =
        element == CMPI_ref || element == CMPI_dateTime || element == CMPI_instance;
    for (CMPICount i = 0; i < size; ++i) {
        CMPIData e = from->ft->getElementAt(from, i, rc);
        if (is_null(e) || (rebuilt && e.value.inst == nullptr)) {
            continue;
        }
        if (rebuilt) {
            e.type = element;
            const Copied c(e, single, rc);
            to->ft->setElementAt(to, i, c.value(), c.type());
        } else {
            to->ft->setElementAt(to, i, &e.value, e.type);
        }
    }
}

// Named values (keys, properties) from the last index down to the first:
// get_at(index, &name) reads one, put(name, value, type) stores it. Null
// values are left out; deep ones go through copy. The names are released.
template <typename GetAt, typename Put>
void copy_named_reversed(CMPICount count, GetAt get_at, Put put, CMPIStatus *rc, ValueCopy copy) {
    for (CMPICount i = count; i-- > 0;) {
        CMPIString *name = nullptr;
        const CMPIData d = get_at(i, &name);
        const Owned<CMPIString> owned_name(name);
        if (name == nullptr || is_null(d)) {
            continue;
        }
        if (is_deep(d.type)) {
            const Copied c(d, copy, rc);
            put(text_of(name), c.value(), c.type());
        } else {
            put(text_of(name), &d.value, d.type);
        }
    }
}

// The keys of from added to to.
inline void copy_keys(const CMPIObjectPath *from, CMPIObjectPath *to, CMPIStatus *rc,
                      ValueCopy copy) {
    copy_named_reversed(
        from->ft->getKeyCount(from, rc),
        [from](CMPICount i, CMPIString **name) {
            return from->ft->getKeyAt(from, i, name, nullptr);
        },
        [to](const char *name, const CMPIValue *value, CMPIType type) {
            to->ft->addKey(to, name, value, type);
        },
        rc, copy);
}

}  // namespace xcu::proxy
