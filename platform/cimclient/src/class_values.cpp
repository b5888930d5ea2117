/*
 * Converts a parsed CIM class into a native constant class object. class_object walks the
 * qualifiers, properties and methods; class_value turns their optional texts into typed values,
 * using simple_value and the parsers for each single text, and put stores the results by name in
 * CMPIArgs lists. Text that does not fit its declared type ends in malformed, while failed
 * allocations are raised as std::bad_alloc. Partly built objects sit in owning wrappers, so an
 * exception at any step releases them.
 */
#include "class_values.h"

#include "const_class.h"
#include "failure.h"

#include "xcunative/objects.h"

#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace xcu::cimclient {

namespace {

std::string quoted(std::string_view s) {
    constexpr size_t kShown = 40;
    std::string q = "'";
    // Caps the text at 40 bytes so a huge value cannot swamp the error message; a 45-byte value
    // shows its first 40 and then the dots.
    q += s.substr(0, kShown);
    if (s.size() > kShown)
        q += "...";
    return q + "'";
}

// Returns a view into the caller's buffer, which must outlive it and need not be null-terminated.
// The casts are needed because isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits off the sign and parses the rest as an unsigned 64-bit magnitude, then checks that
// against the range of T. For a sint8, "-0x80" gives magnitude 128 and the result -128.
template <class T>
T parse_integer(std::string_view text) {
    std::string_view s = trim(text);
    const std::string_view shown = s;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" stays decimal, so parsing stops at the x and the end check below refuses it.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // The end check refuses trailing text such as "12a"; ec reports missing digits and magnitudes
    // beyond 64 bits.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        malformed("integer value " + quoted(shown));
    if (negative) {
        // "-0" is allowed for unsigned types.
        if (!std::numeric_limits<T>::is_signed && magnitude != 0)
            malformed("negative value " + quoted(shown) + " for an unsigned type");
        // A negative value may reach one further than the maximum: for sint8 the limit is 127 + 1
        // = 128, so -128 passes and -129 does not.
        const unsigned long long limit =
            static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ull;
        if (magnitude > limit)
            malformed("value " + quoted(shown) + " out of range");
        // Subtracting 1 before negating avoids signed overflow. For the lowest sint64, 2^63 - 1 is
        // negated and lowered by 1, giving -2^63; for zero, the wrapped magnitude becomes -1 and
        // the result is 1 - 1 = 0.
        return static_cast<T>(-static_cast<long long>(magnitude - 1) - 1);
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        malformed("value " + quoted(shown) + " out of range");
    return static_cast<T>(magnitude);
}

template <class T>
T parse_real(std::string_view text) {
    std::string_view s = trim(text);
    const std::string_view shown = s;
    // from_chars accepts a leading minus but no plus, so the plus is removed first. It also
    // ignores the locale, so the decimal separator is always a point.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        malformed("real value " + quoted(shown));
    return static_cast<T>(v);
}

bool parse_boolean(std::string_view text) {
    std::string_view s = trim(text);
    // The length is tested first because the view has no terminator for strncasecmp to stop at.
    // Forms such as "1" are refused.
    if (s.size() == 4 && strncasecmp(s.data(), "true", 4) == 0)
        return true;
    if (s.size() == 5 && strncasecmp(s.data(), "false", 5) == 0)
        return false;
    // No return follows, so malformed must never return normally.
    malformed("boolean value " + quoted(s));
}

// One UTF-8 character of the Basic Multilingual Plane (empty: 0).
CMPIChar16 parse_char16(std::string_view s) {
    // The text is not trimmed, since a single space is itself a valid character.
    if (s.empty())
        return 0;
    const auto *u = reinterpret_cast<const unsigned char *>(s.data());
    unsigned cp = 0;
    size_t len = 0;
    if (u[0] < 0x80) {
        cp = u[0];
        len = 1;
    } else if ((u[0] & 0xE0) == 0xC0 && s.size() >= 2) {
        // Example: the bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
        cp = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
        len = 2;
    } else if ((u[0] & 0xF0) == 0xE0 && s.size() >= 3) {
        // Example: the bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC.
        cp = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
        len = 3;
    }
    // A length of 0 means a truncated sequence or a lead byte outside these forms, including
    // four-byte characters, which do not fit in 16 bits. A mismatch means more than one character.
    if (len == 0 || len != s.size())
        malformed("char16 value " + quoted(s));
    return static_cast<CMPIChar16>(cp);
}

Held simple_value(CMPIType type, const std::string &text) {
    CMPIData d{};
    d.type = type;
    switch (type) {
        case CMPI_boolean:
            d.value.boolean = parse_boolean(text);
            break;
        case CMPI_char16:
            d.value.char16 = parse_char16(text);
            break;
        case CMPI_real32:
            d.value.real32 = parse_real<CMPIReal32>(text);
            break;
        case CMPI_real64:
            d.value.real64 = parse_real<CMPIReal64>(text);
            break;
        case CMPI_uint8:
            d.value.uint8 = parse_integer<CMPIUint8>(text);
            break;
        case CMPI_uint16:
            d.value.uint16 = parse_integer<CMPIUint16>(text);
            break;
        case CMPI_uint32:
            d.value.uint32 = parse_integer<CMPIUint32>(text);
            break;
        case CMPI_uint64:
            d.value.uint64 = parse_integer<CMPIUint64>(text);
            break;
        case CMPI_sint8:
            d.value.sint8 = parse_integer<CMPISint8>(text);
            break;
        case CMPI_sint16:
            d.value.sint16 = parse_integer<CMPISint16>(text);
            break;
        case CMPI_sint32:
            d.value.sint32 = parse_integer<CMPISint32>(text);
            break;
        case CMPI_sint64:
            d.value.sint64 = parse_integer<CMPISint64>(text);
            break;
        case CMPI_string:
            // Strings keep their surrounding white space, unlike numbers, booleans and datetimes.
            d.value.string = own(native_new_CMPIString(text.c_str(), nullptr)).release();
            break;
        case CMPI_dateTime: {
            // The copy supplies the terminator that a trimmed view lacks.
            const std::string t(trim(text));
            CMPIStatus st{};
            d.value.dateTime = native_new_CMPIDateTime_fromChars(t.c_str(), &st);
            if (d.value.dateTime == nullptr) {
                // A system error is treated as lack of memory; other failures are blamed on the
                // text.
                if (st.rc == CMPI_RC_ERROR_SYSTEM)
                    throw std::bad_alloc();
                malformed("datetime value " + quoted(t));
            }
            break;
        }
        default:
            malformed("value of type " + std::to_string(type) + " where a simple value belongs");
    }
    return Held(d);
}

// A value of a class element: NULL, one text, or the texts of an array.
Held class_value(CMPIType type, bool is_array,
                 const std::optional<std::vector<std::string>> &texts) {
    CMPIData d{};
    d.type = is_array ? static_cast<CMPIType>(type | CMPI_ARRAY) : type;
    // The declared type, with its array bit, survives in the null value. References always end
    // here, as simple_value has no case for them.
    if (!texts || type == CMPI_ref) {
        d.state = CMPI_nullValue;
        return Held(d);
    }
    if (!is_array) {
        // An empty list is refused too, because for a scalar only a missing value means NULL.
        if (texts->size() != 1)
            malformed("a scalar class value with " + std::to_string(texts->size()) + " elements");
        return simple_value(type, texts->front());
    }
    // An empty list yields an array of zero elements, which differs from NULL.
    Owned<CMPIArray> ar =
        own(native_new_CMPIArray(static_cast<CMPICount>(texts->size()), type, nullptr));
    for (std::size_t i = 0; i < texts->size(); ++i) {
        Held e = simple_value(type, (*texts)[i]);
        CMPIStatus st =
            ar->ft->setElementAt(ar.get(), static_cast<CMPICount>(i), &e.data().value, type);
        if (st.rc != CMPI_RC_OK)
            throw std::bad_alloc();
    }
    // Ownership leaves ar only once all elements are set, so an earlier throw still frees the
    // array.
    d.value.array = ar.release();
    return Held(d);
}

void put(CMPIArgs *list, const std::string &name, const Held &v) {
    const CMPIData &d = v.data();
    // A null value is passed as a null pointer together with its type, so the list still records
    // what the element was declared as.
    CMPIStatus st = list->ft->addArg(list, name.c_str(),
                                     (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
    if (st.rc == CMPI_RC_ERROR_SYSTEM)
        throw std::bad_alloc();
    if (st.rc != CMPI_RC_OK)
        malformed("class element " + quoted(name) + " that cannot be stored");
}

// Without qualifiers the result is an empty list, not a null pointer.
Owned<CMPIArgs> qualifier_list(const std::vector<xcu::cimxml::CimQualifier> &qs) {
    Owned<CMPIArgs> list = own(native_new_CMPIArgs(nullptr));
    for (const xcu::cimxml::CimQualifier &q : qs)
        put(list.get(), q.name, class_value(q.type, q.is_array, q.value));
    return list;
}

}  // namespace

Owned<CMPIConstClass> class_object(const xcu::cimxml::CimClass &c) {
    ClassData data = new_class_data(c.name);
    data.qualifiers = qualifier_list(c.qualifiers);
    for (const xcu::cimxml::CimProperty &p : c.properties) {
        // Embedded objects keep the type the class gives them (string), as in sfcc.
        put(data.properties.get(), p.name, class_value(p.type, p.is_array, p.default_value));
        // Added in the same turn as the value above, so property_info follows the order of
        // c.properties. The last member is null because only methods have parameters.
        data.property_info.push_back(ClassFeature{p.name, qualifier_list(p.qualifiers), nullptr});
    }
    for (const xcu::cimxml::CimMethod &m : c.methods) {
        // A method is stored as a null value whose type is its return type; its parameters below
        // likewise carry only name and type.
        put(data.methods.get(), m.name, class_value(m.type, false, std::nullopt));
        Owned<CMPIArgs> params = own(native_new_CMPIArgs(nullptr));
        for (const xcu::cimxml::CimParameter &p : m.parameters)
            put(params.get(), p.name, class_value(p.type, p.is_array, std::nullopt));
        data.method_info.push_back(
            ClassFeature{m.name, qualifier_list(m.qualifiers), std::move(params)});
    }
    // data is moved from here and must not be used afterwards.
    return make_const_class(std::move(data));
}

}  // namespace xcu::cimclient
