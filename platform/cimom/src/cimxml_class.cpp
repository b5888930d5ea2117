#include "cimom/cimxml_class.h"

#include "cimom/retype.h"

namespace xcu::cimom {

namespace {

std::optional<std::vector<std::string>> values(const CimValue &v) {
    if (v.null)
        return std::nullopt;
    return v.items;
}

std::vector<xcucimxml::CimQualifier> qualifiers(const std::vector<Qualifier> &qs) {
    std::vector<xcucimxml::CimQualifier> out;
    out.reserve(qs.size());
    for (const auto &q : qs) {
        xcucimxml::CimQualifier x;
        x.name = q.name;
        x.type = cmpi_type(q.type);
        x.isArray = q.value.array;
        x.value = values(q.value);
        x.propagated = q.propagated;
        x.overridable = q.overridable;
        x.toSubclass = q.tosubclass;
        x.translatable = q.translatable;
        out.push_back(std::move(x));
    }
    return out;
}

}  // namespace

xcucimxml::CimClass to_cimxml_class(const CimClass &c) {
    xcucimxml::CimClass out;
    out.name = c.name;
    out.superClass = c.superclass;
    out.qualifiers = qualifiers(c.qualifiers);
    for (const auto &p : c.properties) {
        xcucimxml::CimProperty x;
        x.name = p.name;
        x.type = cmpi_type(p.type);
        x.isArray = p.array;
        x.arraySize = p.array_size;
        x.referenceClass = p.reference_class;
        x.classOrigin = p.class_origin;
        x.propagated = p.propagated;
        x.defaultValue = values(p.default_value);
        x.qualifiers = qualifiers(p.qualifiers);
        out.properties.push_back(std::move(x));
    }
    for (const auto &m : c.methods) {
        xcucimxml::CimMethod x;
        x.name = m.name;
        x.type = cmpi_type(m.return_type);
        x.classOrigin = m.class_origin;
        x.propagated = m.propagated;
        x.qualifiers = qualifiers(m.qualifiers);
        for (const auto &p : m.parameters) {
            xcucimxml::CimParameter y;
            y.name = p.name;
            y.type = cmpi_type(p.type);
            y.isArray = p.array;
            y.arraySize = p.array_size;
            y.referenceClass = p.reference_class;
            y.qualifiers = qualifiers(p.qualifiers);
            x.parameters.push_back(std::move(y));
        }
        out.methods.push_back(std::move(x));
    }
    return out;
}

}  // namespace xcu::cimom
