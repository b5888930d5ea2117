/*
 * Builds typed copies of object paths, instances and method arguments, giving each value the type
 * that the class repository declares for it. The three public functions walk their input and pass
 * each value to convert, which settles nulls and arrays and leaves single values to
 * convert_scalar. That one calls back into retype_path and retype_instance for references and
 * embedded instances, so nesting is followed to its full depth. Where the repository doesn't know
 * the class or method, values are converted to the type they already have. A null result means
 * failure, with the reason in error.
 */
#include "cimom/retype.h"

#include "xcunative/objects.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "xcucimxml/cimxml.h"
#include "take_text.h"

namespace xcu::cimom {

namespace {

using xcu::cimxml::OwnedData;

// Where values are converted: the namespace of the paths met on the way and
// the words for the error text.
struct Site {
    // References only: a Site is made as a temporary in the call to convert and must not outlive
    // the strings it points to.
    const std::string &ns;
    const ClassRepository &repo;
    const char *what;  // "key", "property", "parameter"
    const std::string &name;
    std::string &error;

    // Returns false in every case, so that a caller can set the error and fail in one statement. A
    // failure inside a nested path or instance has already filled the same error string, and the
    // outer levels pass it on without calling refuse again, so the text names the innermost value.
    bool refuse(CMPIType want) const {
        const char *t = xcu::cimxml::type_name(want);
        error = std::string(what) + " " + name + " does not convert to " + (t ? t : "its type") +
                ((want & CMPI_ARRAY) ? " array" : "");
        return false;
    }
};

// The null keeps the full declared type, array bit included, because the callers hand that type on
// together with a null value pointer.
OwnedData null_of(CMPIType type) {
    CMPIData d{};
    d.type = type;
    d.state = CMPI_nullValue;
    return OwnedData::take(d);
}

// One non-null, non-array value converted to base. Simple values go through
// their CIM-XML text, which is exact for every simple type.
bool convert_scalar(const CMPIData &d, CMPIType base, const Site &s, OwnedData &out) {
    // References convert only to references; neither side may be a reference alone, and text is
    // never parsed into one.
    if (base == CMPI_ref || d.type == CMPI_ref) {
        if (base != CMPI_ref || d.type != CMPI_ref || !d.value.ref)
            return s.refuse(base);
        // The nested path falls back to the namespace of the object that holds it when it names
        // none itself.
        native::Owned<CMPIObjectPath> op = retype_path(d.value.ref, s.ns, s.repo, s.error);
        if (!op)
            return false;
        CMPIData r{};
        r.type = CMPI_ref;
        r.value.ref = op.release();
        out = OwnedData::take(r);
        return true;
    }
    if (d.type == CMPI_instance) {
        // An embedded instance stands where a string is declared.
        if ((base != CMPI_instance && base != CMPI_string) || !d.value.inst)
            return s.refuse(base);
        // The result stays a CMPI_instance even where base is CMPI_string. The type of a converted
        // value can thus differ from the declared one, which is why the callers store v.get().type
        // and not the type they asked for.
        native::Owned<CMPIInstance> inst = retype_instance(d.value.inst, s.ns, s.repo, s.error);
        if (!inst)
            return false;
        CMPIData r{};
        r.type = CMPI_instance;
        r.value.inst = inst.release();
        out = OwnedData::take(r);
        return true;
    }
    std::string text;
    // Going through text lets a value change its type: a uint8 of 5 becomes "5" and is parsed
    // again as a uint32 of 5. Text that doesn't parse as base is refused.
    if (!xcu::cimxml::value_text(d, text).ok() || !xcu::cimxml::parse_value(text, base, out).ok())
        return s.refuse(base);
    return true;
}

// d converted to type (array bit included); a scalar where an array is
// declared becomes an array of one.
bool convert(const CMPIData &d, CMPIType type, const Site &s, OwnedData &out) {
    // Tested before the value is looked at, since a null has none to convert; it satisfies scalar
    // and array declarations alike.
    if (d.state & CMPI_nullValue) {
        out = null_of(type);
        return true;
    }
    const auto base = static_cast<CMPIType>(type & ~CMPI_ARRAY);
    if (!(type & CMPI_ARRAY)) {
        // An array is never narrowed to a scalar, not even one with a single element.
        if (d.type & CMPI_ARRAY)
            return s.refuse(type);
        return convert_scalar(d, base, s, out);
    }
    // Both shapes become one list, so a single loop converts them: a scalar 7 for a uint16 array
    // gives a list of one and then an array of size one.
    std::vector<CMPIData> items;
    if (d.type & CMPI_ARRAY) {
        if (!d.value.array)
            return s.refuse(type);
        CMPICount n = d.value.array->ft->getSize(d.value.array, nullptr);
        for (CMPICount i = 0; i < n; ++i)
            items.push_back(d.value.array->ft->getElementAt(d.value.array, i, nullptr));
    } else {
        items.push_back(d);
    }
    native::Owned<CMPIArray> arr(
        native_new_CMPIArray(static_cast<CMPICount>(items.size()), base, nullptr));
    if (!arr)
        return s.refuse(type);
    for (size_t i = 0; i < items.size(); ++i) {
        // A null element is passed over but keeps its index: for {1, null, 3} only positions 0 and
        // 2 are set.
        if (items[i].state & CMPI_nullValue)
            continue;
        OwnedData e;
        if (!convert_scalar(items[i], base, s, e))
            return false;
        arr->ft->setElementAt(arr.get(), static_cast<CMPICount>(i), &e.get().value, base);
    }
    CMPIData r{};
    r.type = type;
    r.value.array = arr.release();
    out = OwnedData::take(r);
    return true;
}

CMPIType declared_type(CimType t, bool array) {
    CMPIType base = cmpi_type(t);
    return array ? static_cast<CMPIType>(base | CMPI_ARRAY) : base;
}

// Points into d, so it is good only while d lives. The null pointer is how a null value is told to
// addKey, setProperty and addArg.
const CMPIValue *value_of(const OwnedData &d) {
    return (d.get().state & CMPI_nullValue) ? nullptr : &d.get().value;
}

// The name of a class's only key property, or kUnnamedKey when it has none or several.
std::string single_key_name(const CimClass &c) {
    const Property *key = nullptr;
    for (const Property &p : c.properties) {
        if (qualifier_true(p.qualifiers, "Key")) {
            // A second key makes the choice ambiguous, so the search ends without picking either.
            if (key)
                return xcu::cimxml::kUnnamedKey;
            key = &p;
        }
    }
    return key ? key->name : xcu::cimxml::kUnnamedKey;
}

}  // namespace

// The path's own namespace wins over default_ns, and the class is looked up in whichever was
// chosen. op must not be null. The host name is carried over only if there is one.
native::Owned<CMPIObjectPath> retype_path(const CMPIObjectPath *op, const std::string &default_ns,
                                          const ClassRepository &repo, std::string &error) {
    std::string ns = take_text(op->ft->getNameSpace(op, nullptr));
    if (ns.empty())
        ns = default_ns;
    std::string cls = take_text(op->ft->getClassName(op, nullptr));
    std::string host = take_text(op->ft->getHostname(op, nullptr));
    native::Owned<CMPIObjectPath> out(native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr));
    if (!out) {
        error = "out of memory";
        return nullptr;
    }
    if (!host.empty())
        out->ft->setHostname(out.get(), host.c_str());
    const CimClass *c = repo.find_class(ns, cls);
    CMPICount n = op->ft->getKeyCount(op, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name_s = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name_s, nullptr);
        std::string name = take_text(name_s);
        // An instance name may carry its one key value without the key's name.
        if (n == 1 && name == xcu::cimxml::kUnnamedKey && c)
            name = single_key_name(*c);
        // A key that the class doesn't declare keeps its own type and is not an error here, unlike
        // an unknown property in retype_instance.
        const Property *p = c ? c->find_property(name) : nullptr;
        OwnedData v;
        // Uses cmpi_type without the array bit, so an array given for a declared key is refused.
        if (!convert(d, p ? cmpi_type(p->type) : d.type, Site{ns, repo, "key", name, error}, v))
            return nullptr;
        out->ft->addKey(out.get(), name.c_str(), value_of(v), v.get().type);
    }
    return out;
}

// Works in two passes: all properties are converted first, because the new instance is created
// from a path whose keys come from the converted values. The class is looked up in ns, whatever
// namespace the instance's own path names.
native::Owned<CMPIInstance> retype_instance(const CMPIInstance *inst, const std::string &ns,
                                            const ClassRepository &repo, std::string &error) {
    native::Owned<CMPIObjectPath> given(inst->ft->getObjectPath(inst, nullptr));
    std::string cls = given ? take_text(given->ft->getClassName(given.get(), nullptr)) : "";
    const CimClass *c = repo.find_class(ns, cls);
    struct Typed {
        std::string name;
        const Property *decl;
        OwnedData value;
    };
    std::vector<Typed> props;
    CMPICount n = inst->ft->getPropertyCount(inst, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name_s = nullptr;
        CMPIData d = inst->ft->getPropertyAt(inst, i, &name_s, nullptr);
        std::string name = take_text(name_s);
        const Property *p = c ? c->find_property(name) : nullptr;
        if (c && !p) {
            error = "class " + c->name + " has no property " + name;
            return nullptr;
        }
        OwnedData v;
        if (!convert(d, p ? declared_type(p->type, p->array) : d.type,
                     Site{ns, repo, "property", name, error}, v)) {
            return nullptr;
        }
        // The declaration's spelling of the name replaces the given one.
        props.push_back({p ? p->name : name, p, std::move(v)});
    }
    native::Owned<CMPIObjectPath> op(native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr));
    if (!op) {
        error = "out of memory";
        return nullptr;
    }
    for (const Typed &t : props) {
        const CMPIData &d = t.value.get();
        // Only declared key properties with a single, non-null value go into the path; for an
        // unknown class it therefore gets no keys.
        if (!t.decl || !qualifier_true(t.decl->qualifiers, "Key") || (d.state & CMPI_nullValue) ||
            (d.type & CMPI_ARRAY)) {
            continue;
        }
        op->ft->addKey(op.get(), t.name.c_str(), &d.value, d.type);
    }
    native::Owned<CMPIInstance> out(native_new_CMPIInstance(op.get(), nullptr));
    if (!out) {
        error = "out of memory";
        return nullptr;
    }
    for (const Typed &t : props)
        out->ft->setProperty(out.get(), t.name.c_str(), value_of(t.value), t.value.get().type);
    return out;
}

// Null args give an empty list. Only the arguments present are checked: a declared parameter that
// was not passed is not reported.
native::Owned<CMPIArgs> retype_args(const CMPIArgs *args, const std::string &ns,
                                    const std::string &cls, const std::string &method,
                                    const ClassRepository &repo, std::string &error) {
    native::Owned<CMPIArgs> out(native_new_CMPIArgs(nullptr));
    if (!out) {
        error = "out of memory";
        return nullptr;
    }
    const CimClass *c = repo.find_class(ns, cls);
    const Method *m = c ? c->find_method(method) : nullptr;
    CMPICount n = args ? args->ft->getArgCount(args, nullptr) : 0;
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name_s = nullptr;
        CMPIData d = args->ft->getArgAt(args, i, &name_s, nullptr);
        std::string name = take_text(name_s);
        CMPIType type = d.type;
        // With a known method each argument must match a declared parameter, compared without
        // regard to case; otherwise it keeps the type it came with.
        if (m) {
            auto decl = std::find_if(m->parameters.begin(), m->parameters.end(),
                                     [&](const Parameter &p) { return iequals(p.name, name); });
            if (decl == m->parameters.end()) {
                error = "method " + m->name + " of class " + c->name + " has no parameter " + name;
                return nullptr;
            }
            type = declared_type(decl->type, decl->array);
        }
        OwnedData v;
        if (!convert(d, type, Site{ns, repo, "parameter", name, error}, v))
            return nullptr;
        out->ft->addArg(out.get(), name.c_str(), value_of(v), v.get().type);
    }
    return out;
}

}  // namespace xcu::cimom
