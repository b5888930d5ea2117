// Text forms of simple values, both ways.
#include "internal.h"

#include "xcunative/objects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace xcu::cimxml::detail {

namespace {

// Converts simple CMPI values to text and back. Writing goes through simple_text, a template over
// the sink, so a string and an Out get the same text. Reading starts in parse_plain, which fills
// in the types that need no object of their own; parse_simple tries it first and then makes
// strings and date-times itself. Text that does not fit its type leaves through mismatch and fail
// as an exception, which reads_as turns into false, while value_text and parse_value work inside
// guarded. guess_type picks a type using the same integer parser.
template <class Sink, class T>
void append_number(Sink &out, T v) {
    char buf[64];
    // The result's error code needs no test: 64 characters hold any 64-bit integer and the
    // shortest form of any double, which is all that is passed in here.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

template <class Sink, class T>
void append_real(Sink &out, T v) {
    // Handled before to_chars, which would write "nan" and "inf"; the spellings here are the ones
    // parse_real looks for first.
    if (std::isnan(v))
        out += std::string_view("NaN");
    else if (std::isinf(v))
        out += v < 0 ? std::string_view("-INF") : std::string_view("INF");
    else
        append_number(out, v);
}

// u (of the basic plane) in UTF-8 into buf; its length.
std::size_t utf8(char (&buf)[3], unsigned u) {
    if (u < 0x80) {
        buf[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (u >> 6));
        buf[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    // For example 0x20AC becomes E2 82 AC: the top four bits, then two groups of six.
    buf[0] = static_cast<char>(0xE0 | (u >> 12));
    buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

std::string_view trim(std::string_view s) {
    // Values mostly come without white space around them.
    if (!s.empty() && !is_space(s.front()) && !is_space(s.back()))
        return s;
    const char *ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    // Text of white space alone gives an empty view; without this test substr would throw on npos.
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

[[noreturn]] void mismatch(std::string_view text, CMPIType type) {
    // At most 64 bytes of the text go into the message, with "..." marking a cut, so a huge value
    // does not make a huge error.
    std::string shown(text.substr(0, 64));
    fail(CMPI_RC_ERR_TYPE_MISMATCH,
         "CIM-XML: '" + shown + (text.size() > 64 ? "...'" : "'") + " is not a " + type_name(type),
         "request-not-valid");
}

// What from_chars reads in base 10, without its handling of any base: true
// when s is digits only and their value fits.
bool parse_decimal(std::string_view s, unsigned long long &out) {
    if (s.empty())
        return false;
    unsigned long long v = 0;
    for (const char c : s) {
        // The subtraction is unsigned, so a character below '0' wraps to a huge number and the
        // single test against 9 catches both sides.
        const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
        // Both steps are checked: for 18446744073709551616 the multiplication still fits, and
        // adding the last 6 overflows. out is left alone on failure.
        if (digit > 9 || __builtin_mul_overflow(v, 10ULL, &v) ||
            __builtin_add_overflow(v, digit, &v))
            return false;
    }
    out = v;
    return true;
}

// Decimal, or hexadecimal with 0x; an explicit '+' is allowed.
template <class T>
bool parse_integer(std::string_view s, T &out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short for this test, stays decimal and is then refused at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Refuses a sign with nothing after it, a second sign as in "+-5", and a sign after the prefix
    // as in "0x-5".
    if (s.empty() || s[0] == '+' || s[0] == '-')
        return false;
    unsigned long long magnitude = 0;
    if (base == 10) {
        if (!parse_decimal(s, magnitude))
            return false;
    } else {
        auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
        // The end pointer must reach the end of the text, otherwise "0x1G" would pass as 1.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size())
            return false;
    }
    if constexpr (std::numeric_limits<T>::is_signed) {
        // The negative side reaches one further: for an 8-bit type the limit is 127, or 128 after
        // a minus.
        const unsigned long long limit =
            negative ? static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ULL
                     : static_cast<unsigned long long>(std::numeric_limits<T>::max());
        if (magnitude > limit)
            return false;
        // Negating magnitude - 1 and then taking off 1 avoids an overflow at the smallest 64-bit
        // value. For -128 this is -127 - 1; for "-0" the magnitude wraps round, the cast gives -1,
        // and 1 - 1 ends at 0.
        out = negative ? static_cast<T>(-static_cast<long long>(magnitude - 1) - 1)
                       : static_cast<T>(magnitude);
    } else {
        // An unsigned type accepts "-0" but not "-1"; 256 is refused for an 8-bit type.
        if ((negative && magnitude != 0) || magnitude > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(magnitude);
    }
    return true;
}

template <class T>
bool parse_real(std::string_view s, T &out) {
    if (same_name(s, "NaN")) {
        out = std::numeric_limits<T>::quiet_NaN();
        return true;
    }
    if (same_name(s, "INF") || same_name(s, "+INF")) {
        out = std::numeric_limits<T>::infinity();
        return true;
    }
    if (same_name(s, "-INF")) {
        out = -std::numeric_limits<T>::infinity();
        return true;
    }
    // from_chars does not accept a leading '+', so it is taken off first.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // Trailing characters make it fail, so "1.5x" is not read as 1.5.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Exactly one UTF-8 character of the basic plane.
bool parse_char16(std::string_view s, CMPIChar16 &out) {
    if (s.empty())
        return false;
    const unsigned char c0 = static_cast<unsigned char>(s[0]);
    unsigned u = 0;
    std::size_t len = 0;
    if (c0 < 0x80) {
        u = c0;
        len = 1;
    } else if ((c0 & 0xE0) == 0xC0) {
        u = c0 & 0x1F;
        len = 2;
    } else if ((c0 & 0xF0) == 0xE0) {
        u = c0 & 0x0F;
        len = 3;
    } else {
        // Reached by a stray continuation byte and by the lead bytes of four-byte characters,
        // which lie outside the basic plane.
        return false;
    }
    if (s.size() != len)
        return false;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        u = (u << 6) | (c & 0x3F);
    }
    // Refuses overlong forms: C0 80 would otherwise decode to 0, which belongs in one byte.
    if ((len == 2 && u < 0x80) || (len == 3 && u < 0x800))
        return false;
    out = static_cast<CMPIChar16>(u);
    return true;
}

template <class T>
void read_integer(std::string_view text, CMPIType type, T &out) {
    // The type of out sets the accepted range. The message shows the text as it came, before
    // trimming.
    if (!parse_integer(trim(text), out))
        mismatch(text, type);
}

template <class Sink>
void simple_text(Sink &out, const CMPIData &d, bool escape) {
    const CMPIValue &v = d.value;
    // Only text-like values pass through here; numbers and booleans hold no character that needs
    // escaping and go straight to the sink.
    auto text = [&](std::string_view s) {
        if (escape)
            append_escaped(out, s, false);
        else
            out += s;
    };
    switch (d.type) {
        case CMPI_boolean:
            out += v.boolean ? std::string_view("TRUE") : std::string_view("FALSE");
            break;
        case CMPI_char16: {
            char buf[3];
            // Half of a surrogate pair has no valid UTF-8 form of its own, so U+FFFD is written in
            // its place.
            const std::size_t n =
                utf8(buf, (v.char16 >= 0xD800 && v.char16 <= 0xDFFF) ? 0xFFFD : v.char16);
            text({buf, n});
            break;
        }
        case CMPI_real32:
            append_real(out, v.real32);
            break;
        case CMPI_real64:
            append_real(out, v.real64);
            break;
        case CMPI_uint8:
            append_number(out, static_cast<unsigned>(v.uint8));
            break;
        case CMPI_uint16:
            append_number(out, static_cast<unsigned>(v.uint16));
            break;
        case CMPI_uint32:
            append_number(out, v.uint32);
            break;
        case CMPI_uint64:
            append_number(out, v.uint64);
            break;
        case CMPI_sint8:
            append_number(out, static_cast<int>(v.sint8));
            break;
        case CMPI_sint16:
            append_number(out, static_cast<int>(v.sint16));
            break;
        case CMPI_sint32:
            append_number(out, v.sint32);
            break;
        case CMPI_sint64:
            append_number(out, v.sint64);
            break;
        case CMPI_string:
            text(text_of(v.string));
            break;
        case CMPI_chars:
            text(v.chars ? v.chars : "");
            break;
        case CMPI_dateTime: {
            CMPIStatus st{CMPI_RC_OK, nullptr};
            CMPIString *s = v.dateTime ? v.dateTime->ft->getStringFormat(v.dateTime, &st) : nullptr;
            if (s == nullptr)
                fail(CMPI_RC_ERR_FAILED, "CIM-XML: a date-time without its text form");
            text(text_of(s));
            break;
        }
        default:
            // Arrays, references and instances end here, so a caller has to deal with those before
            // asking for simple text.
            fail(CMPI_RC_ERR_INVALID_DATA_TYPE,
                 "CIM-XML: a value of type " + std::to_string(d.type) + " has no text form");
    }
}

}  // namespace

void append_simple_text(std::string &out, const CMPIData &d, bool escape) {
    simple_text(out, d, escape);
}

void append_simple_text(Out &out, const CMPIData &d, bool escape) { simple_text(out, d, escape); }

bool parse_plain(std::string_view text, CMPIType type, CMPIValue &out) {
    // False means only that the type is not handled here, as with strings, date-times and arrays.
    // Bad text for a handled type does not return false but throws through mismatch.
    switch (type) {
        case CMPI_boolean: {
            const std::string_view t = trim(text);
            if (same_name(t, "true"))
                out.boolean = 1;
            else if (same_name(t, "false"))
                out.boolean = 0;
            else
                mismatch(text, type);
            return true;
        }
        case CMPI_char16:
            // Not trimmed, because a single space is itself a valid character value.
            if (!parse_char16(text, out.char16))
                mismatch(text, type);
            return true;
        case CMPI_real32:
            if (!parse_real(trim(text), out.real32))
                mismatch(text, type);
            return true;
        case CMPI_real64:
            if (!parse_real(trim(text), out.real64))
                mismatch(text, type);
            return true;
        case CMPI_uint8:
            read_integer(text, type, out.uint8);
            return true;
        case CMPI_uint16:
            read_integer(text, type, out.uint16);
            return true;
        case CMPI_uint32:
            read_integer(text, type, out.uint32);
            return true;
        case CMPI_uint64:
            read_integer(text, type, out.uint64);
            return true;
        case CMPI_sint8:
            read_integer(text, type, out.sint8);
            return true;
        case CMPI_sint16:
            read_integer(text, type, out.sint16);
            return true;
        case CMPI_sint32:
            read_integer(text, type, out.sint32);
            return true;
        case CMPI_sint64:
            read_integer(text, type, out.sint64);
            return true;
        default:
            return false;
    }
}

bool reads_as(std::string_view text, CMPIType type) noexcept {
    try {
        CMPIValue v{};
        // String and date-time give false for any text, since parse_plain does not handle them.
        return parse_plain(text, type, v);
    } catch (...) {
        return false;
    }
}

OwnedData parse_simple(std::string_view text, CMPIType type) {
    CMPIData d{};
    d.type = type;
    if (parse_plain(text, type, d.value))
        return OwnedData::take(d);
    switch (type) {
        case CMPI_string: {
            // Copied to get a terminated string, and not trimmed: white space belongs to a string
            // value.
            const std::string s(text);
            d.value.string = native_new_CMPIString(s.c_str(), nullptr);
            if (d.value.string == nullptr)
                fail(CMPI_RC_ERROR_SYSTEM, "CIM-XML: out of memory");
            return OwnedData::take(d);
        }
        case CMPI_dateTime: {
            std::string s(trim(text));
            d.value.dateTime = native_new_CMPIDateTime_fromChars(s.c_str(), nullptr);
            // The text is tried as it stands first; only a refused one with asterisks is changed.
            // So "00000003******.******:000" is tried again as "00000003000000.000000:000".
            if (d.value.dateTime == nullptr && s.find('*') != std::string::npos) {
                // DSP0004 lets asterisks stand for digits that are not significant;
                // CMPI date-times hold digits only, so they read as zeros.
                std::replace(s.begin(), s.end(), '*', '0');
                d.value.dateTime = native_new_CMPIDateTime_fromChars(s.c_str(), nullptr);
            }
            if (d.value.dateTime == nullptr)
                mismatch(text, type);
            return OwnedData::take(d);
        }
        default:
            fail(CMPI_RC_ERR_TYPE_MISMATCH,
                 std::string("CIM-XML: a VALUE cannot hold a ") +
                     (type_name(type) ? type_name(type) : "value of this type"),
                 "request-not-valid");
    }
}

CMPIType guess_type(std::string_view text) noexcept {
    const std::string_view t = trim(text);
    if (same_name(t, "true") || same_name(t, "false"))
        return CMPI_boolean;
    std::string_view digits = t;
    const bool sign = !digits.empty() && (digits[0] == '+' || digits[0] == '-');
    if (sign)
        digits.remove_prefix(1);
    // Digits only: "1.5", "0x10" and a lone sign all count as strings.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return CMPI_string;
    // Only what reads back as that integer type; anything longer stays text.
    CMPISint64 s = 0;
    CMPIUint64 u = 0;
    // The sign decides the type: "5" gives uint64, "+5" and "-5" give sint64. Parsing uses t,
    // which still has its sign, so 18446744073709551616 is out of range and stays a string.
    if (sign ? parse_integer(t, s) : parse_integer(t, u))
        return sign ? CMPI_sint64 : CMPI_uint64;
    return CMPI_string;
}

}  // namespace xcu::cimxml::detail

namespace xcu::cimxml {

Status value_text(const CMPIData &d, std::string &out) {
    return detail::guarded([&] {
        // Built in a local string so that out keeps its old content when the conversion fails
        // halfway.
        std::string s;
        detail::append_simple_text(s, d, false);
        out = std::move(s);
    });
}

Status parse_value(std::string_view text, CMPIType type, OwnedData &out) {
    return detail::guarded([&] { out = detail::parse_simple(text, type); });
}

}  // namespace xcu::cimxml
