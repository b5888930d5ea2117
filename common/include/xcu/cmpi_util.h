// CMPI objects in product code: an owner that releases them, and the text of
// a CMPIString. Only the standard function tables and macros are used, so the
// same code runs against any client library.
#pragma once

#include <memory>

#include <cmpidt.h>
#include <cmpift.h>
#include <cmpimacs.h>

namespace xcu {

namespace detail {

struct CmpiRelease {
    template <typename T>
    void operator()(T *object) const {
        CMRelease(object);
    }
};

}  // namespace detail

// Owns one CMPI object (client, object path, enumeration, string ...).
template <typename T>
using CmpiOwner = std::unique_ptr<T, detail::CmpiRelease>;

template <typename T>
CmpiOwner<T> own(T *object) {
    return CmpiOwner<T>(object);
}

// The characters of s; "" for a null string or a string without text.
inline const char *text_of(const CMPIString *s) {
    if (s == nullptr) {
        return "";
    }
    const char *chars = CMGetCharPtr(s);
    return chars != nullptr ? chars : "";
}

// The characters of a string or chars value; null for a value of any other
// type and for a text value without characters.
inline const char *chars_of(const CMPIData &d) {
    if (d.type == CMPI_string) {
        return d.value.string != nullptr ? CMGetCharPtr(d.value.string) : nullptr;
    }
    return d.type == CMPI_chars ? d.value.chars : nullptr;
}

}  // namespace xcu
