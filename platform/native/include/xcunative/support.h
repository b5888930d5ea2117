// The support tier of the platform modules: the owner of a CMPI object and of
// the object a CMPIData holds, the failure that platform C++ code throws, the
// guard that turns it into the result of a C face, status helpers and the text
// of a CMPIString. Written against the standard CMPI function tables only, so
// that a provider using it runs in any CIM server.
#ifndef XCUNATIVE_SUPPORT_H
#define XCUNATIVE_SUPPORT_H

#include <cmpidt.h>
#include <cmpift.h>
#include <cmpimacs.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xcu::native {

// ---- Failures and status ---------------------------------------------------------

// How platform C++ code fails: the CMPI code and a message for the caller.
class Failure : public std::runtime_error {
   public:
    Failure(CMPIrc rc, const std::string &message) : std::runtime_error(message), rc_(rc) {}
    CMPIrc rc() const noexcept { return rc_; }

   private:
    CMPIrc rc_;
};

inline CMPIStatus status(CMPIrc rc, CMPIString *msg = nullptr) noexcept {
    return CMPIStatus{rc, msg};
}

// Writes *rc when the caller asked for it (rc may be NULL everywhere in CMPI).
inline void set_status(CMPIStatus *rc, CMPIrc code, CMPIString *msg = nullptr) noexcept {
    if (rc != nullptr)
        *rc = status(code, msg);
}

// Runs body at a C face. Whatever escapes it becomes on_failure(code, message):
// a Failure's code and message, or CMPI_RC_ERROR_SYSTEM and nullptr for
// anything else (memory ran out).
template <class R, class F, class G>
R guard(F &&body, G &&on_failure) noexcept {
    try {
        return body();
    } catch (const Failure &e) {
        return on_failure(e.rc(), e.what());
    } catch (...) {
        return on_failure(CMPI_RC_ERROR_SYSTEM, nullptr);
    }
}

// body's status, or the code of what escaped it, without a message.
template <class F>
CMPIStatus guard_status(F &&body) noexcept {
    return guard<CMPIStatus>(body, [](CMPIrc code, const char *) noexcept { return status(code); });
}

// body's result with *rc OK, or fallback with *rc the code of what escaped.
template <class T, class F>
T guard_result(CMPIStatus *rc, T fallback, F &&body) noexcept {
    return guard<T>(
        [&] {
            set_status(rc, CMPI_RC_OK);
            return body();
        },
        [&](CMPIrc code, const char *) noexcept {
            set_status(rc, code);
            return fallback;
        });
}

// ---- Owners ----------------------------------------------------------------------

// Releases a CMPI object through its own function table, as CMPI requires.
struct Release {
    template <class T>
    void operator()(T *obj) const noexcept {
        if (obj != nullptr)
            CMRelease(obj);
    }
};

template <class T>
using Owned = std::unique_ptr<T, Release>;

// A constructor's result; std::bad_alloc when it gave none.
template <class T>
Owned<T> own(T *obj) {
    if (obj == nullptr)
        throw std::bad_alloc();
    return Owned<T>(obj);
}

namespace detail {

template <class T>
CMPIrc clone_into(T *src, T *&dst) noexcept {
    if (src == nullptr) {
        dst = nullptr;
        return CMPI_RC_OK;
    }
    CMPIStatus st = status(CMPI_RC_OK);
    T *c = CMClone(src, &st);
    if (c == nullptr)
        return st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED;
    dst = c;
    return CMPI_RC_OK;
}

// Calls f on the member of v that holds the object of type, if it has one.
template <class F>
bool visit_object(CMPIType type, CMPIValue &v, F &&f) {
    if (type & CMPI_ARRAY)
        return f(v.array), true;
    switch (type) {
        case CMPI_instance:
            return f(v.inst), true;
        case CMPI_ref:
            return f(v.ref), true;
        case CMPI_args:
            return f(v.args), true;
        case CMPI_filter:
            return f(v.filter), true;
        case CMPI_enumeration:
            return f(v.Enum), true;
        case CMPI_string:
            return f(v.string), true;
        case CMPI_dateTime:
            return f(v.dateTime), true;
        default:
            return false;
    }
}

}  // namespace detail

// Whether a value of type holds an object of its own (arrays, instances,
// paths, argument lists, filters, enumerations, strings, date-times).
inline bool holds_object(CMPIType type) noexcept {
    CMPIValue v{};
    return detail::visit_object(type, v, [](auto *) noexcept {});
}

// Releases the object d holds (none for null values and plain types) and
// clears d's value; type and state stay.
inline void release_data(CMPIData &d) noexcept {
    if (!(d.state & CMPI_nullValue))
        detail::visit_object(d.type, d.value, [](auto *&obj) noexcept { Release()(obj); });
    d.value = CMPIValue{};
}

// A deep copy of src (its object cloned) in dst; dst untouched on failure. A
// value whose object is missing is copied as a null value.
inline CMPIrc copy_data(const CMPIData &src, CMPIData &dst) noexcept {
    CMPIData out = src;
    if (src.state & CMPI_nullValue) {
        out.value = CMPIValue{};
        dst = out;
        return CMPI_RC_OK;
    }
    CMPIrc rc = CMPI_RC_OK;
    bool object = detail::visit_object(
        out.type, out.value, [&](auto *&obj) noexcept { rc = detail::clone_into(obj, obj); });
    if (rc != CMPI_RC_OK)
        return rc;
    if (object && out.value.inst == nullptr)
        out.state |= CMPI_nullValue;
    dst = out;
    return CMPI_RC_OK;
}

// ---- Text ------------------------------------------------------------------------

// The text of s; empty for no string and for a string without text.
inline std::string_view text_of(const CMPIString *s) noexcept {
    if (s == nullptr)
        return {};
    const char *text = CMGetCharPtr(s);
    return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace xcu::native

#endif
