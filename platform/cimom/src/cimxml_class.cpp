/*
 * Copies a class from the repository's model into the cimxml model, leaving the source untouched.
 * The walk goes from the class to its properties, then its methods and their parameters, and keeps
 * the order of each list. Qualifiers at every level pass through one helper, and values through
 * another that separates null from empty.
 */
#include "cimom/cimxml_class.h"

#include "cimom/retype.h"

namespace xcu::cimom {

namespace {

// A null value becomes nullopt, while an empty array becomes a present but empty vector, so the
// two stay distinct in the output.
std::optional<std::vector<std::string>> values(const CimValue &v) {
    if (v.null)
        return std::nullopt;
    return v.items;
}

std::vector<xcu::cimxml::CimQualifier> qualifiers(const std::vector<Qualifier> &qs) {
    std::vector<xcu::cimxml::CimQualifier> out;
    out.reserve(qs.size());
    for (const auto &q : qs) {
        xcu::cimxml::CimQualifier x;
        x.name = q.name;
        x.type = cmpi_type(q.type);
        // Whether a qualifier is an array is read from its value, while properties and parameters
        // carry a flag of their own.
        x.is_array = q.value.array;
        x.value = values(q.value);
        x.propagated = q.propagated;
        x.overridable = q.overridable;
        x.to_subclass = q.tosubclass;
        x.translatable = q.translatable;
        out.push_back(std::move(x));
    }
    return out;
}

}  // namespace

xcu::cimxml::CimClass to_cimxml_class(const CimClass &c) {
    xcu::cimxml::CimClass out;
    out.name = c.name;
    out.super_class = c.superclass;
    out.qualifiers = qualifiers(c.qualifiers);
    for (const auto &p : c.properties) {
        xcu::cimxml::CimProperty x;
        x.name = p.name;
        x.type = cmpi_type(p.type);
        x.is_array = p.array;
        x.array_size = p.array_size;
        x.reference_class = p.reference_class;
        x.class_origin = p.class_origin;
        x.propagated = p.propagated;
        // A property without a default must hold a null value here to end up with no default at
        // all.
        x.default_value = values(p.default_value);
        x.qualifiers = qualifiers(p.qualifiers);
        out.properties.push_back(std::move(x));
    }
    for (const auto &m : c.methods) {
        xcu::cimxml::CimMethod x;
        x.name = m.name;
        x.type = cmpi_type(m.return_type);
        x.class_origin = m.class_origin;
        x.propagated = m.propagated;
        x.qualifiers = qualifiers(m.qualifiers);
        for (const auto &p : m.parameters) {
            xcu::cimxml::CimParameter y;
            y.name = p.name;
            y.type = cmpi_type(p.type);
            y.is_array = p.array;
            y.array_size = p.array_size;
            y.reference_class = p.reference_class;
            y.qualifiers = qualifiers(p.qualifiers);
            x.parameters.push_back(std::move(y));
        }
        // Moving x empties it, so its parameters have to be complete before this step.
        out.methods.push_back(std::move(x));
    }
    return out;
}

}  // namespace xcu::cimom
