#include "owned.hpp"

namespace cimclient {

void releaseValue(CMPIData &d) noexcept {
    if (d.state & CMPI_nullValue)
        return;
    if (d.type & CMPI_ARRAY) {
        if (d.value.array)
            d.value.array->ft->release(d.value.array);
    } else {
        switch (d.type) {
            case CMPI_instance:
                if (d.value.inst)
                    d.value.inst->ft->release(d.value.inst);
                break;
            case CMPI_ref:
                if (d.value.ref)
                    d.value.ref->ft->release(d.value.ref);
                break;
            case CMPI_args:
                if (d.value.args)
                    d.value.args->ft->release(d.value.args);
                break;
            case CMPI_enumeration:
                if (d.value.Enum)
                    d.value.Enum->ft->release(d.value.Enum);
                break;
            case CMPI_string:
                if (d.value.string)
                    d.value.string->ft->release(d.value.string);
                break;
            case CMPI_dateTime:
                if (d.value.dateTime)
                    d.value.dateTime->ft->release(d.value.dateTime);
                break;
            case CMPI_class:
                if (auto *cc = static_cast<CMPIConstClass *>(d.value.dataPtr.ptr))
                    cc->ft->release(cc);
                break;
            default:
                break;
        }
    }
    d = CMPIData{};
    d.state = CMPI_nullValue;
}

namespace {

// A clone of obj (NULL stays NULL); std::bad_alloc when the clone fails.
template <class T>
T *cloned(T *obj) {
    if (obj == nullptr)
        return nullptr;
    T *c = obj->ft->clone(obj, nullptr);
    if (c == nullptr)
        throw std::bad_alloc();
    return c;
}

}  // namespace

Held cloneValue(const CMPIData &d) {
    CMPIData c = d;
    if (d.state & CMPI_nullValue)
        return Held(c);
    if (d.type & CMPI_ARRAY) {
        c.value.array = cloned(d.value.array);
        return Held(c);
    }
    switch (d.type) {
        case CMPI_instance:
            c.value.inst = cloned(d.value.inst);
            break;
        case CMPI_ref:
            c.value.ref = cloned(d.value.ref);
            break;
        case CMPI_args:
            c.value.args = cloned(d.value.args);
            break;
        case CMPI_enumeration:
            c.value.Enum = cloned(d.value.Enum);
            break;
        case CMPI_string:
            c.value.string = cloned(d.value.string);
            break;
        case CMPI_dateTime:
            c.value.dateTime = cloned(d.value.dateTime);
            break;
        case CMPI_class:
            c.value.dataPtr.ptr = cloned(static_cast<CMPIConstClass *>(d.value.dataPtr.ptr));
            break;
        default:
            break;
    }
    return Held(c);
}

}  // namespace cimclient
