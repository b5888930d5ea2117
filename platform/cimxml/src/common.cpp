// Owned data, type names, escaping and the small XML helpers.
#include "internal.h"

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
    const char *name;
};

constexpr TypeNameEntry kTypeNames[] = {
    {CMPI_boolean, "boolean"}, {CMPI_char16, "char16"},     {CMPI_real32, "real32"},
    {CMPI_real64, "real64"},   {CMPI_uint8, "uint8"},       {CMPI_uint16, "uint16"},
    {CMPI_uint32, "uint32"},   {CMPI_uint64, "uint64"},     {CMPI_sint8, "sint8"},
    {CMPI_sint16, "sint16"},   {CMPI_sint32, "sint32"},     {CMPI_sint64, "sint64"},
    {CMPI_string, "string"},   {CMPI_dateTime, "datetime"}, {CMPI_ref, "reference"},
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
    t = static_cast<CMPIType>(t & ~CMPI_ARRAY);
    if (t == CMPI_chars || t == CMPI_instance)
        return "string";
    for (const TypeNameEntry &e : kTypeNames)
        if (e.type == t)
            return e.name;
    return nullptr;
}

CMPIType type_from_name(std::string_view name) noexcept {
    for (const TypeNameEntry &e : kTypeNames)
        if (detail::same_name(name, e.name))
            return e.type;
    if (detail::same_name(name, "instance"))
        return CMPI_instance;
    return CMPI_null;
}

void append_escaped(std::string &out, std::string_view text, bool attribute) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char *rep = nullptr;
        switch (c) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '"':
                rep = attribute ? "&quot;" : nullptr;
                break;
            case '\'':
                rep = attribute ? "&apos;" : nullptr;
                break;
            case '\r':
                rep = "&#13;";
                break;
            case '\n':
                rep = attribute ? "&#10;" : nullptr;
                break;
            case '\t':
                rep = attribute ? "&#9;" : nullptr;
                break;
            default:
                // XML 1.0 admits no other control character, not even as a
                // character reference: each is written as U+FFFD, the
                // replacement character, so that the document stays readable.
                if (c < 0x20)
                    rep = "\xEF\xBF\xBD";
                break;
        }
        if (rep) {
            out.append(text, start, i - start);
            out += rep;
            start = i + 1;
        }
    }
    out.append(text, start, text.size() - start);
}

namespace detail {

void fail(CMPIrc rc, std::string description, std::string cim_error) {
    throw Failure(rc, description, std::move(cim_error));
}

bool same_name(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

const char *attr(pugi::xml_node n, const char *name) noexcept {
    for (pugi::xml_attribute a : n.attributes())
        if (same_name(a.name(), name))
            return a.value();
    return nullptr;
}

std::string required_attr(pugi::xml_node n, const char *name) {
    const char *v = attr(n, name);
    if (v == nullptr)
        fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + n.name() + " without " + name,
             "request-not-valid");
    return v;
}

std::vector<pugi::xml_node> elements(pugi::xml_node n) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

pugi::xml_node child(pugi::xml_node n, const char *name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(c.name(), name) == 0)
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
