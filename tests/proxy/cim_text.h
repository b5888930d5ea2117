// Text forms of CMPI values for the pass-through tests, so that a whole
// translated path or instance is compared in one line: "ns:Class.k=v,..."
// with keys and properties in their stored order, strings quoted, references
// and embedded instances in braces, null as "null".
#pragma once

#include <string>

#include <CimClientLib/cmci.h>
#include <CimClientLib/native.h>

namespace xcu::test {

// Declared ahead because the functions call each other: value_text needs these two for references
// and embedded instances, and both use value_text for their keys or properties.
std::string path_text(const CMPIObjectPath *op);
std::string instance_text(const CMPIInstance *inst);

inline std::string value_text(const CMPIData &d) {
    // Tested before anything else, since the value of a null item must not be read. The state is a
    // set of bits, so it is masked rather than compared.
    if (d.state & CMPI_nullValue) {
        return "null";
    }
    // An array's type is its element type with the CMPI_ARRAY bit added and would match no case
    // below. Elements go back through this function, so the uint16 values 1 and 2 give "[1,2]" and
    // a null element gives "null".
    if (d.type & CMPI_ARRAY) {
        if (d.value.array == nullptr) {
            return "[?]";
        }
        std::string out = "[";
        const CMPICount n = CMGetArrayCount(d.value.array, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            out += (i ? "," : "") + value_text(CMGetArrayElementAt(d.value.array, i, nullptr));
        }
        return out + "]";
    }
    switch (d.type) {
        case CMPI_string:
            return "\"" + std::string(CMGetCharPtr(d.value.string)) + "\"";
        case CMPI_chars:
            return "\"" + std::string(d.value.chars) + "\"";
        case CMPI_boolean:
            return d.value.boolean ? "true" : "false";
        case CMPI_uint8:
            return std::to_string(d.value.uint8);
        case CMPI_uint16:
            return std::to_string(d.value.uint16);
        case CMPI_uint32:
            return std::to_string(d.value.uint32);
        case CMPI_sint32:
            return std::to_string(d.value.sint32);
        case CMPI_uint64:
            return std::to_string(d.value.uint64);
        case CMPI_sint64:
            return std::to_string(d.value.sint64);
        case CMPI_ref:
            return "{" + path_text(d.value.ref) + "}";
        case CMPI_instance:
            return "{" + instance_text(d.value.inst) + "}";
        case CMPI_dateTime: {
            // The prefix keeps an interval and a point in time apart when their binary values are
            // equal.
            const bool interval = CMIsInterval(d.value.dateTime, nullptr);
            return (interval ? "interval " : "time ") +
                   std::to_string(CMGetBinaryFormat(d.value.dateTime, nullptr));
        }
        default:
            // Types without a case show only their number, so two different values of such a type
            // compare as equal.
            return "type " + std::to_string(d.type);
    }
}

inline std::string ns_and_class(const CMPIObjectPath *op) {
    const CMPIString *ns = CMGetNameSpace(op, nullptr);
    const CMPIString *cls = CMGetClassName(op, nullptr);
    // A missing namespace or class becomes empty text but the colon stays, as in ":Class".
    return std::string(ns && CMGetCharPtr(ns) ? CMGetCharPtr(ns) : "") + ":" +
           (cls && CMGetCharPtr(cls) ? CMGetCharPtr(cls) : "");
}

inline std::string path_text(const CMPIObjectPath *op) {
    if (op == nullptr) {
        return "none";
    }
    std::string out = ns_and_class(op);
    const CMPICount n = CMGetKeyCount(op, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        const CMPIData d = CMGetKeyAt(op, i, &name, nullptr);
        // A dot comes before the first key and commas before the rest, as in ns:Class.a="x",b=3.
        // The name string is received anew for each key and released once copied.
        out += (i ? "," : ".") + std::string(CMGetCharPtr(name)) + "=" + value_text(d);
        CMRelease(name);
    }
    return out;
}

inline std::string instance_text(const CMPIInstance *inst) {
    if (inst == nullptr) {
        return "none";
    }
    std::string out = ns_and_class(CMGetObjectPath(inst, nullptr));
    const CMPICount n = CMGetPropertyCount(inst, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        const CMPIData d = CMGetPropertyAt(inst, i, &name, nullptr);
        // A space instead of a dot starts the properties, which tells an instance from a path in a
        // failed comparison.
        out += (i ? "," : " ") + std::string(CMGetCharPtr(name)) + "=" + value_text(d);
        CMRelease(name);
    }
    return out;
}

// A path of the host's side with string keys, for building requests.
inline CMPIObjectPath *make_path(
    const char *ns, const char *cls,
    std::initializer_list<std::pair<const char *, const char *>> keys) {
    // The caller owns the returned path and must release it. Keys are added in the order of the
    // list.
    CMPIObjectPath *op = newCMPIObjectPath(ns, cls, nullptr);
    for (const auto &[name, value] : keys) {
        CMAddKey(op, name, value, CMPI_chars);
    }
    return op;
}

}  // namespace xcu::test
