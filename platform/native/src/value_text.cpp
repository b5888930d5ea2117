// Text forms of values, as paths and the CIM-XML module write them.
#include "native_internal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xcu::native {

namespace {

template <class T>
std::string integer_text(T v) {
    // The longest 64-bit number takes 20 characters, sign included, so the buffer cannot run out.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

template <class T>
std::string real_text(T v) {
    // Handled first, because to_chars would write these as nan and inf in lower case.
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    char buf[64];
    // Gives the shortest text that reads back as the same T. This is why real32 is not widened
    // first: 0.1 stays "0.1" and does not become 0.10000000149011612.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// One UTF-16 code unit as UTF-8; a lone surrogate becomes U+FFFD.
std::string char16_text(CMPIChar16 c) {
    unsigned u = c;
    if (u >= 0xD800 && u <= 0xDFFF)
        u = 0xFFFD;
    std::string s;
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC gives E2 82 AC. A code unit needs no more than
        // three.
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

}  // namespace

// No result means that there is no text: the value is null or bad, its pointer is null, or its
// type, such as an array, has no text form here. An empty string does give a text.
std::optional<std::string> value_text(const CMPIData &d) {
    if (d.state & (CMPI_nullValue | CMPI_badValue))
        return std::nullopt;
    const CMPIValue &v = d.value;
    switch (d.type) {
        case CMPI_boolean:
            return std::string(v.boolean ? "true" : "false");
        case CMPI_char16:
            return char16_text(v.char16);
        case CMPI_real32:
            return real_text(v.real32);
        case CMPI_real64:
            return real_text(v.real64);
        case CMPI_uint8:
            return integer_text(static_cast<unsigned>(v.uint8));
        case CMPI_uint16:
            return integer_text(static_cast<unsigned>(v.uint16));
        case CMPI_uint32:
            return integer_text(v.uint32);
        case CMPI_uint64:
            return integer_text(v.uint64);
        case CMPI_sint8:
            return integer_text(static_cast<int>(v.sint8));
        case CMPI_sint16:
            return integer_text(static_cast<int>(v.sint16));
        case CMPI_sint32:
            return integer_text(v.sint32);
        case CMPI_sint64:
            return integer_text(v.sint64);
        case CMPI_chars:
            if (v.chars)
                return std::string(v.chars);
            return std::nullopt;
        case CMPI_string:
            if (v.string && v.string->hdl)
                return std::string(static_cast<const char *>(v.string->hdl));
            return std::nullopt;
        case CMPI_dateTime: {
            if (v.dateTime == nullptr)
                return std::nullopt;
            CMPIString *s = v.dateTime->ft->getStringFormat(v.dateTime, nullptr);
            if (s == nullptr || s->hdl == nullptr)
                return std::nullopt;
            return std::string(static_cast<const char *>(s->hdl));
        }
        case CMPI_ref: {
            SharedPath p;
            // A path that cannot be read gives no text, not an error.
            if (!read_path(v.ref, p))
                return std::nullopt;
            return path_to_string(p.get());
        }
        default:
            return std::nullopt;
    }
}

}  // namespace xcu::native

using namespace xcu::native;

// For CMPI_chars the text is read from the union's pointer member; value is not the text itself as
// in CMPIResult.returnData. NULL covers both a value without text and a failure.
extern "C" char *native_value_to_chars(CMPIType type, const CMPIValue *value) {
    if (value == nullptr)
        return nullptr;
    try {
        // The state stays 0, with no null flag, so only a null pointer inside the value can mark
        // it as null.
        CMPIData d{};
        d.type = type;
        d.value = read_member(value, type);
        std::optional<std::string> text = value_text(d);
        if (!text)
            return nullptr;
        // The caller owns this buffer and frees it with free. The extra byte holds the closing
        // NUL, which the copy below includes.
        char *out = static_cast<char *>(std::malloc(text->size() + 1));
        if (out)
            std::memcpy(out, text->c_str(), text->size() + 1);
        return out;
    } catch (...) {
        // No exception may leave a function that C code calls.
        return nullptr;
    }
}
