/*
 * Looks up types, qualifiers, properties and methods of a CIM class by name, comparing with
 * iequals. The searches are linear and return the first match, or null or nullopt when there is
 * none. Returned pointers point into the searched vector, so they last only until it changes or
 * dies. The association test rests on qualifier_true, which in turn rests on find_qualifier.
 */
#include "cimom/cim_class.h"

#include <array>
#include <utility>

namespace xcu::cimom {

namespace {

// Reference is left out on purpose of lookup: the name "reference" gives nullopt here, and callers
// that accept it test for it first.
constexpr std::array<std::pair<CimType, std::string_view>, 14> kTypeNames{{
    {CimType::boolean, "boolean"},
    {CimType::char16, "char16"},
    {CimType::uint8, "uint8"},
    {CimType::uint16, "uint16"},
    {CimType::uint32, "uint32"},
    {CimType::uint64, "uint64"},
    {CimType::sint8, "sint8"},
    {CimType::sint16, "sint16"},
    {CimType::sint32, "sint32"},
    {CimType::sint64, "sint64"},
    {CimType::real32, "real32"},
    {CimType::real64, "real64"},
    {CimType::string, "string"},
    {CimType::datetime, "datetime"},
}};

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<CimType> cim_type_from_name(std::string_view name) {
    for (const auto &[type, n] : kTypeNames) {
        if (iequals(n, name))
            return type;
    }
    return std::nullopt;
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = lower(c);
    return out;
}

const Qualifier *find_qualifier(const std::vector<Qualifier> &qs, std::string_view name) {
    for (const auto &q : qs) {
        if (iequals(q.name, name))
            return &q;
    }
    return nullptr;
}

// A missing qualifier, a null value, an empty list and any first item other than "true" all count
// as false.
bool qualifier_true(const std::vector<Qualifier> &qs, std::string_view name) {
    const Qualifier *q = find_qualifier(qs, name);
    return q && !q->value.null && !q->value.items.empty() &&
           iequals(q->value.items.front(), "true");
}

bool CimClass::is_association() const { return qualifier_true(qualifiers, "Association"); }

const Property *CimClass::find_property(std::string_view n) const {
    for (const auto &p : properties) {
        if (iequals(p.name, n))
            return &p;
    }
    return nullptr;
}

const Method *CimClass::find_method(std::string_view n) const {
    for (const auto &m : methods) {
        if (iequals(m.name, n))
            return &m;
    }
    return nullptr;
}

const Qualifier *CimClass::find_qualifier(std::string_view n) const {
    // The namespace prefix reaches the free function; without it the name would resolve to this
    // member.
    return cimom::find_qualifier(qualifiers, n);
}

}  // namespace xcu::cimom
