// Owned data, type names, escaping and the small XML helpers.
#include "internal.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace xcu::cimxml {

namespace {

CMPIData empty_data() noexcept {
    CMPIData d{};
    d.state = CMPI_badValue;
    return d;
}

struct TypeNameEntry {
    CMPIType type;
    std::string_view name;  // measured once, at compile time
};

// The commonest types of CIM properties first: both ways search in order.
constexpr TypeNameEntry kTypeNames[] = {
    {CMPI_string, "string"},     {CMPI_boolean, "boolean"}, {CMPI_uint16, "uint16"},
    {CMPI_uint32, "uint32"},     {CMPI_uint64, "uint64"},   {CMPI_uint8, "uint8"},
    {CMPI_dateTime, "datetime"}, {CMPI_sint32, "sint32"},   {CMPI_sint64, "sint64"},
    {CMPI_sint16, "sint16"},     {CMPI_sint8, "sint8"},     {CMPI_real64, "real64"},
    {CMPI_real32, "real32"},     {CMPI_char16, "char16"},   {CMPI_ref, "reference"},
};

}  // namespace

OwnedData::OwnedData() noexcept : d_(empty_data()) {}

OwnedData OwnedData::take(const CMPIData &d) noexcept {
    OwnedData o;
    o.d_ = d;
    return o;
}

OwnedData::OwnedData(OwnedData &&o) noexcept : d_(o.d_) { o.d_ = empty_data(); }

OwnedData &OwnedData::operator=(OwnedData &&o) noexcept {
    if (this != &o) {
        xcu::native::release_data(d_);
        d_ = o.d_;
        o.d_ = empty_data();
    }
    return *this;
}

OwnedData::~OwnedData() { xcu::native::release_data(d_); }

CMPIData OwnedData::release() noexcept {
    CMPIData d = d_;
    d_ = empty_data();
    return d;
}

const char *type_name(CMPIType t) noexcept {
    const std::string_view n = detail::type_text(t);
    return n.empty() ? nullptr : n.data();
}

CMPIType type_from_name(std::string_view name) noexcept {
    // Servers write the names as DSP0201 spells them; other cases are rare.
    for (const TypeNameEntry &e : kTypeNames)
        if (name == e.name)
            return e.type;
    for (const TypeNameEntry &e : kTypeNames)
        if (detail::same_name(name, e.name))
            return e.type;
    if (detail::same_name(name, "instance"))
        return CMPI_instance;
    return CMPI_null;
}

namespace {

// What each byte is written as in text and in attributes (which also
// escape quotes, line feeds and tabs); empty for a byte copied as it is.
constexpr std::array<std::string_view, 256> replacements(bool attribute) {
    std::array<std::string_view, 256> t{};
    // XML 1.0 admits no other control character, not even as a character
    // reference: each is written as U+FFFD, the replacement character, so
    // that the document stays readable.
    for (unsigned c = 0; c < 0x20; ++c) t[c] = "\xEF\xBF\xBD";
    t['\n'] = attribute ? "&#10;" : "";
    t['\t'] = attribute ? "&#9;" : "";
    t['\r'] = "&#13;";
    t['&'] = "&amp;";
    t['<'] = "&lt;";
    t['>'] = "&gt;";
    if (attribute) {
        t['"'] = "&quot;";
        t['\''] = "&apos;";
    }
    return t;
}
template <bool kAttribute>
constexpr std::array<std::string_view, 256> kReplacements = replacements(kAttribute);

// The bytes of x (read in little-endian order) that may need a replacement,
// by their high bits. The lowest bit set is exact: a control character or
// one of &<>, with quotes for attributes. Bits above it may be set for
// bytes that need none, as a borrow runs on; in text, line feeds and tabs
// are among the control characters and need none either.
template <bool kAttribute>
std::uint64_t candidates(std::uint64_t x) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    const auto below = [](std::uint64_t v, unsigned char n) {
        return (v - kOnes * n) & ~v & kHigh;
    };
    const auto has = [&](unsigned char c) { return below(x ^ (kOnes * c), 1); };
    std::uint64_t m = below(x, 0x20) | has('&') | has('<') | has('>');
    if constexpr (kAttribute)
        m |= has('"') | has('\'');
    return m;
}

static_assert(std::endian::native == std::endian::little,
              "candidates reads the first byte of a word in its lowest bits");

// The first byte from p on that has a replacement, or end: clean text, the
// common case, goes by words.
template <bool kAttribute>
const char *next_escaped(const char *p, const char *const end) noexcept {
    const std::array<std::string_view, 256> &replaced = kReplacements<kAttribute>;
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, sizeof x);
        const std::uint64_t m = candidates<kAttribute>(x);
        if (m == 0) {
            p += 8;
            continue;
        }
        const char *const c = p + std::countr_zero(m) / 8;
        if (!replaced[static_cast<unsigned char>(*c)].empty())
            return c;
        p = c + 1;
    }
    for (; p != end; ++p)
        if (!replaced[static_cast<unsigned char>(*p)].empty())
            return p;
    return end;
}

// Runs of clean text are copied whole, between the replacements.
template <bool kAttribute, class Sink>
void escape_into(Sink &out, std::string_view text) {
    const char *p = text.data();
    const char *const end = p + text.size();
    for (;;) {
        const char *const special = next_escaped<kAttribute>(p, end);
        out.append(p, static_cast<std::size_t>(special - p));
        if (special == end)
            return;
        out += kReplacements<kAttribute>[static_cast<unsigned char>(*special)];
        p = special + 1;
    }
}

template <class Sink>
void escape_into(Sink &out, std::string_view text, bool attribute) {
    if (attribute)
        escape_into<true>(out, text);
    else
        escape_into<false>(out, text);
}

}  // namespace

void append_escaped(std::string &out, std::string_view text, bool attribute) {
    escape_into(out, text, attribute);
}

namespace detail {

void append_escaped(Out &out, std::string_view text, bool attribute) {
    escape_into(out, text, attribute);
}

std::string_view type_text(CMPIType t) noexcept {
    t = static_cast<CMPIType>(t & ~CMPI_ARRAY);
    if (t == CMPI_chars || t == CMPI_instance)
        return "string";
    for (const TypeNameEntry &e : kTypeNames)
        if (e.type == t)
            return e.name;
    return {};
}

void fail(CMPIrc rc, std::string description, std::string cim_error) {
    throw Failure(rc, description, std::move(cim_error));
}

namespace {

// ASCII only: CIM names and the keywords compared with them are ASCII.
constexpr char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool same_cname(const char *a, const char *b) noexcept {
    for (;; ++a, ++b) {
        const char x = lower(*a);
        if (x != lower(*b))
            return false;
        if (x == '\0')
            return true;
    }
}

const char *attr(pugi::xml_node n, const char *name) noexcept {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        if (same_word(a.name(), name))
            return a.value();
    return nullptr;
}

const char *required_attr(pugi::xml_node n, const char *name) {
    const char *v = attr(n, name);
    if (v == nullptr)
        fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + n.name() + " without " + name,
             "request-not-valid");
    return v;
}

std::vector<pugi::xml_node> elements(pugi::xml_node n) {
    std::vector<pugi::xml_node> out;
    for_each_element(n, [&](pugi::xml_node c) { out.push_back(c); });
    return out;
}

Kids kids_of(pugi::xml_node n) {
    Kids k;
    for_each_element(n, [&](pugi::xml_node c) {
        if (k.count == 0)
            k.first = c;
        else if (k.count == 1)
            k.second = c;
        ++k.count;
    });
    return k;
}

pugi::xml_node child(pugi::xml_node n, const char *name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (is_named(c.name(), name))
            return c;
    fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + n.name() + " without " + name,
         "request-not-valid");
}

std::size_t depth_of(pugi::xml_node n) noexcept {
    std::size_t d = 0;
    for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent()) ++d;
    return d;
}

}  // namespace detail

}  // namespace xcu::cimxml
