// Text forms of values, as paths and the CIM-XML module write them.
#include "native_internal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xcunative {

namespace {

template <class T>
std::string integerText(T v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

template <class T>
std::string realText(T v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// One UTF-16 code unit as UTF-8; a lone surrogate becomes U+FFFD.
std::string char16Text(CMPIChar16 c) {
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
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

}  // namespace

std::optional<std::string> valueText(const CMPIData &d) {
    if (d.state & (CMPI_nullValue | CMPI_badValue))
        return std::nullopt;
    const CMPIValue &v = d.value;
    switch (d.type) {
        case CMPI_boolean:
            return std::string(v.boolean ? "true" : "false");
        case CMPI_char16:
            return char16Text(v.char16);
        case CMPI_real32:
            return realText(v.real32);
        case CMPI_real64:
            return realText(v.real64);
        case CMPI_uint8:
            return integerText(static_cast<unsigned>(v.uint8));
        case CMPI_uint16:
            return integerText(static_cast<unsigned>(v.uint16));
        case CMPI_uint32:
            return integerText(v.uint32);
        case CMPI_uint64:
            return integerText(v.uint64);
        case CMPI_sint8:
            return integerText(static_cast<int>(v.sint8));
        case CMPI_sint16:
            return integerText(static_cast<int>(v.sint16));
        case CMPI_sint32:
            return integerText(v.sint32);
        case CMPI_sint64:
            return integerText(v.sint64);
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
            PathData p;
            if (!readPath(v.ref, p))
                return std::nullopt;
            return pathToString(p);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace xcunative

using namespace xcunative;

extern "C" char *native_value_to_chars(CMPIType type, const CMPIValue *value) {
    if (value == nullptr)
        return nullptr;
    try {
        CMPIData d{};
        d.type = type;
        d.value = readMember(value, type);
        std::optional<std::string> text = valueText(d);
        if (!text)
            return nullptr;
        char *out = static_cast<char *>(std::malloc(text->size() + 1));
        if (out)
            std::memcpy(out, text->c_str(), text->size() + 1);
        return out;
    } catch (...) {
        return nullptr;
    }
}
