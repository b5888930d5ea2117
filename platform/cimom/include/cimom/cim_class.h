// The class model of the repository: what MOF declares and GetClass returns.
// Values are kept in their CIM-XML text form (the form a VALUE element holds),
// so that encoding a class is a plain walk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::cimom {

enum class CimType {
    boolean,
    char16,
    uint8,
    uint16,
    uint32,
    uint64,
    sint8,
    sint16,
    sint32,
    sint64,
    real32,
    real64,
    string,
    datetime,
    reference,
};

// Case-insensitive lookup of a MOF or CIM-XML type name (not "reference").
std::optional<CimType> cim_type_from_name(std::string_view name);

// A value in text form: null, one scalar, or an array of scalars.
struct CimValue {
    bool null = true;
    bool array = false;
    std::vector<std::string> items;

    static CimValue scalar(std::string text) { return {false, false, {std::move(text)}}; }
};

struct Qualifier {
    std::string name;
    CimType type = CimType::boolean;
    CimValue value;
    bool overridable = true;  // EnableOverride / DisableOverride
    bool tosubclass = true;   // ToSubclass / Restricted
    bool translatable = false;
    bool propagated = false;  // inherited from the superclass
};

struct Property {
    std::string name;
    CimType type = CimType::string;
    bool array = false;
    std::optional<unsigned> array_size;  // fixed size of a bounded array
    std::string reference_class;         // for references
    std::vector<Qualifier> qualifiers;
    CimValue default_value;
    // An initializer was written (NULL included); an override without one
    // keeps the default of the property it overrides.
    bool default_given = false;
    std::string class_origin;
    bool propagated = false;
};

struct Parameter {
    std::string name;
    CimType type = CimType::string;
    bool array = false;
    std::optional<unsigned> array_size;
    std::string reference_class;
    std::vector<Qualifier> qualifiers;
};

struct Method {
    std::string name;
    CimType return_type = CimType::uint32;
    std::vector<Qualifier> qualifiers;
    std::vector<Parameter> parameters;
    std::string class_origin;
    bool propagated = false;
};

struct CimClass {
    std::string name;
    std::string superclass;  // empty for a root class
    std::vector<Qualifier> qualifiers;
    std::vector<Property> properties;
    std::vector<Method> methods;

    bool is_association() const;
    const Property *find_property(std::string_view n) const;
    const Method *find_method(std::string_view n) const;
    const Qualifier *find_qualifier(std::string_view n) const;
};

struct QualifierDecl {
    std::string name;
    CimType type = CimType::boolean;
    bool array = false;
    CimValue default_value;
    std::vector<std::string> scopes;
    bool overridable = true;
    bool tosubclass = true;
    bool translatable = false;
};

// An "instance of" declaration: class name and property values in text form.
struct MofInstance {
    std::string class_name;
    std::vector<std::pair<std::string, CimValue>> properties;
};

// ASCII case-insensitive comparison: CIM names compare without regard to case.
constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}
std::string to_lower(std::string_view s);

const Qualifier *find_qualifier(const std::vector<Qualifier> &qs, std::string_view name);
// True when a boolean qualifier is present with value TRUE.
bool qualifier_true(const std::vector<Qualifier> &qs, std::string_view name);

}  // namespace xcu::cimom
