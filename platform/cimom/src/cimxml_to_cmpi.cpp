/*
 * Turns parsed CIM-XML paths, instances and method parameters into CMPI objects, reading text
 * values according to their CIM types. Each builder picks a CMPI type per item and passes the
 * value to set_typed, which converts it and stores it through a setter the builder supplies.
 * References make to_cmpi_path and set_typed call each other. The repository supplies declared
 * types and keys, but an unknown class is not an error. Failures are recorded in the shared
 * Conversion, where the first, most precise message is kept.
 */
#include "cimom/cimxml_to_cmpi.h"

#include <xcunative.h>

#include <charconv>
#include <cstdlib>
#include <limits>

namespace xcu::cimom {

namespace {

// The whole text must be a number within the range of T: "300" fails for an 8-bit type, and so do
// "12x" and the empty string. from_chars does not accept a leading plus, so it is skipped by hand
// and "+7" reads as 7.
template <typename T>
bool parse_integer(const std::string& s, T& out) {
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}

bool parse_real(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "1.5x" ends short of the terminator
    // and is refused.
    return end == s.c_str() + s.size();
}

// Decodes the first UTF-8 character of s as one UCS-2 code unit.
bool parse_char16(const std::string& s, CMPIChar16& out) {
    if (s.empty()) return false;
    auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
        out = c;
        // A second character after an ASCII one means the text is not a single char16.
        return s.size() == 1;
    }
    if ((c & 0xE0) == 0xC0 && s.size() == 2) {
        // Takes five bits from the lead byte and six from the next: C3 A9 gives 3 shifted left by
        // 6, plus 29 hex, which is E9 hex.
        out = static_cast<CMPIChar16>(((c & 0x1F) << 6) | (s[1] & 0x3F));
        return true;
    }
    if ((c & 0xF0) == 0xE0 && s.size() == 3) {
        // Takes four, six and six bits: E2 82 AC gives 2000, 80 and 2C hex, together 20AC.
        out = static_cast<CMPIChar16>(((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F));
        return true;
    }
    // Four-byte characters lie above FFFF and do not fit one code unit, so they end here.
    return false;
}

// The declared type wins over the sender's VALUETYPE. Without a declaration a numeric key is
// judged by its text: "1e3" becomes real64, "-5" sint64 and "5" uint64.
CMPIType key_type(const XmlKeyBinding& k, const CimClass* cls) {
    if (cls) {
        if (const Property* p = cls->find_property(k.name)) return cim_type_to_cmpi(p->type);
    }
    if (k.value_type == "boolean") return CMPI_boolean;
    if (k.value_type == "numeric") {
        if (k.value.find_first_of(".eE") != std::string::npos) return CMPI_real64;
        return (!k.value.empty() && k.value[0] == '-') ? CMPI_sint64 : CMPI_uint64;
    }
    if (k.value_type == "reference") return CMPI_ref;
    return CMPI_string;
}

// Sets one named value on a path, instance or args through the setter given.
template <typename Set>
bool set_typed(const std::string& name, const XmlValue& v, CMPIType base, const std::string& ns,
               const ClassRepository& repo, Conversion& c, Set&& set) {
    // Null needs no conversion, so it goes to the setter with no value, and the requested base
    // type plays no part.
    if (v.null) return set(nullptr, CMPIType(CMPI_null));
    if (v.is_reference) {
        // These pointers own the converted paths, while the CMPIValue holds only borrowed ones.
        // The vector must therefore live until the setter has returned.
        std::vector<CmpiPtr<CMPIObjectPath>> paths;
        for (const auto& r : v.refs) {
            // Converting a nested path can come back into this function for its keys. It reports
            // failure through c, since the returned pointer alone carries no reason.
            paths.push_back(to_cmpi_path(r, ns, repo, c));
            if (!c.ok) return false;
        }
        if (!v.array) {
            CMPIValue val{};
            val.ref = paths.at(0).get();
            return set(&val, CMPIType(CMPI_ref));
        }
        CmpiPtr<CMPIArray> a(native_new_CMPIArray(static_cast<CMPICount>(paths.size()), CMPI_ref, nullptr));
        for (size_t i = 0; i < paths.size(); ++i) {
            CMPIValue e{};
            e.ref = paths[i].get();
            a->ft->setElementAt(a.get(), static_cast<CMPICount>(i), &e, CMPI_ref);
        }
        CMPIValue val{};
        val.array = a.get();
        return set(&val, CMPIType(CMPI_refA));
    }
    // Owners of the strings and datetimes that the raw pointers in a CMPIValue refer to. They are
    // declared before both branches so that they outlast the setter call.
    std::vector<CmpiPtr<CMPIString>> strings;
    std::vector<CmpiPtr<CMPIDateTime>> times;
    if (!v.array) {
        CMPIValue val{};
        if (!text_to_value(v.items.at(0), base, val, strings, times)) {
            c.ok = false;
            c.error = "the value of " + name + " does not read as its type";
            return false;
        }
        return set(&val, base);
    }
    CmpiPtr<CMPIArray> a(native_new_CMPIArray(static_cast<CMPICount>(v.items.size()), base, nullptr));
    // Leaves c.ok true, as there is no specific message; the caller then adds its general one.
    if (!a) return false;
    for (size_t i = 0; i < v.items.size(); ++i) {
        CMPIValue e{};
        if (!text_to_value(v.items[i], base, e, strings, times)) {
            c.ok = false;
            c.error = "an element of " + name + " does not read as its type";
            return false;
        }
        a->ft->setElementAt(a.get(), static_cast<CMPICount>(i), &e, base);
    }
    CMPIValue val{};
    val.array = a.get();
    // Elements are stored under the plain base type, but the property, key or argument as a whole
    // needs the array bit as well.
    return set(&val, CMPIType(base | CMPI_ARRAY));
}

// The type name table has no entry for reference, so that name is tested first. An unknown or
// empty name falls back to string.
CMPIType xml_type(const std::string& name) {
    if (name == "reference") return CMPI_ref;
    std::optional<CimType> t = cim_type_from_name(name);
    return t ? cim_type_to_cmpi(*t) : CMPIType(CMPI_string);
}

}  // namespace

CMPIType cim_type_to_cmpi(CimType t) {
    // With no default label, a compiler can warn when a new CimType lacks a case. The return after
    // the switch covers values outside the enumeration.
    switch (t) {
        case CimType::boolean: return CMPI_boolean;
        case CimType::char16: return CMPI_char16;
        case CimType::uint8: return CMPI_uint8;
        case CimType::uint16: return CMPI_uint16;
        case CimType::uint32: return CMPI_uint32;
        case CimType::uint64: return CMPI_uint64;
        case CimType::sint8: return CMPI_sint8;
        case CimType::sint16: return CMPI_sint16;
        case CimType::sint32: return CMPI_sint32;
        case CimType::sint64: return CMPI_sint64;
        case CimType::real32: return CMPI_real32;
        case CimType::real64: return CMPI_real64;
        case CimType::string: return CMPI_string;
        case CimType::datetime: return CMPI_dateTime;
        case CimType::reference: return CMPI_ref;
    }
    return CMPI_string;
}

// For strings and datetimes v receives a borrowed pointer, and its owner is added to strings or
// times. Those vectors must outlive each use of v. Numbers, booleans and char16 are held in v
// itself.
bool text_to_value(const std::string& text, CMPIType type, CMPIValue& v, std::vector<CmpiPtr<CMPIString>>& strings,
                   std::vector<CmpiPtr<CMPIDateTime>>& times) {
    v = CMPIValue{};
    switch (type) {
        case CMPI_boolean:
            if (iequals(text, "true")) {
                v.boolean = 1;
            } else if (iequals(text, "false")) {
                v.boolean = 0;
            } else {
                return false;
            }
            return true;
        case CMPI_char16: return parse_char16(text, v.char16);
        case CMPI_uint8: return parse_integer(text, v.uint8);
        case CMPI_uint16: return parse_integer(text, v.uint16);
        case CMPI_uint32: return parse_integer(text, v.uint32);
        case CMPI_uint64: return parse_integer(text, v.uint64);
        case CMPI_sint8: return parse_integer(text, v.sint8);
        case CMPI_sint16: return parse_integer(text, v.sint16);
        case CMPI_sint32: return parse_integer(text, v.sint32);
        case CMPI_sint64: return parse_integer(text, v.sint64);
        case CMPI_real32: {
            // Read as a double and then narrowed, so digits beyond the precision of real32 are
            // rounded off without failing.
            double d = 0;
            if (!parse_real(text, d)) return false;
            v.real32 = static_cast<CMPIReal32>(d);
            return true;
        }
        case CMPI_real64: return parse_real(text, v.real64);
        case CMPI_dateTime: {
            CmpiPtr<CMPIDateTime> dt(native_new_CMPIDateTime_fromChars(text.c_str(), nullptr));
            if (!dt) return false;
            v.dateTime = dt.get();
            times.push_back(std::move(dt));
            return true;
        }
        case CMPI_string: {
            CmpiPtr<CMPIString> s(native_new_CMPIString(text.c_str(), nullptr));
            if (!s) return false;
            v.string = s.get();
            strings.push_back(std::move(s));
            return true;
        }
        default:
            // A reference (or any other object) is never plain text.
            return false;
    }
}

// Returns null with c filled in on failure. A namespace in the path itself wins over default_ns,
// and the chosen one is passed on as the default for references in keys: a nested path without a
// namespace inherits that of the path around it.
CmpiPtr<CMPIObjectPath> to_cmpi_path(const XmlObjectPath& p, const std::string& default_ns,
                                     const ClassRepository& repo, Conversion& c) {
    std::string ns = p.ns.empty() ? default_ns : p.ns;
    CmpiPtr<CMPIObjectPath> op(native_new_CMPIObjectPath(ns.c_str(), p.class_name.c_str(), nullptr));
    if (!op) {
        c.ok = false;
        c.error = "out of memory";
        return op;
    }
    if (!p.host.empty()) op->ft->setHostname(op.get(), p.host.c_str());
    // May find nothing, in which case key_type works from the request alone.
    const CimClass* cls = repo.find_class(ns, p.class_name);
    for (const auto& k : p.keys) {
        CMPIType t = key_type(k, cls);
        XmlValue v;
        v.null = false;
        if (t == CMPI_ref) {
            v.is_reference = true;
            v.refs = k.ref;
            // Happens when the class declares the key a reference but the request sent plain text
            // for it.
            if (v.refs.empty()) {
                c.ok = false;
                c.error = "key " + k.name + " needs a reference";
                return nullptr;
            }
        } else {
            v.items.push_back(k.value);
        }
        bool ok = set_typed(k.name, v, t, ns, repo, c, [&](const CMPIValue* val, CMPIType type) {
            return op->ft->addKey(op.get(), k.name.c_str(), val, type).rc == CMPI_RC_OK;
        });
        if (!ok) {
            // If c is already marked as failed, set_typed or a nested path has left a more exact
            // message, which must not be overwritten. This general one covers a refusal by the
            // setter.
            if (c.ok) {
                c.ok = false;
                c.error = "bad key " + k.name;
            }
            return nullptr;
        }
    }
    return op;
}

// Works in two passes: the first gathers the key properties into a path, from which the instance
// is created, and the second sets all properties, keys included. Without a known class the path
// has no keys.
CmpiPtr<CMPIInstance> to_cmpi_instance(const XmlInstance& inst, const std::string& ns, const ClassRepository& repo,
                                       Conversion& c) {
    const CimClass* cls = repo.find_class(ns, inst.class_name);
    // The instance's path carries the key properties the class declares.
    XmlObjectPath path;
    path.class_name = inst.class_name;
    path.ns = ns;
    if (cls) {
        for (const auto& p : inst.properties) {
            const Property* decl = cls->find_property(p.name);
            // Null and array values cannot serve as keys, so they are left out of the path without
            // an error; the second pass still sets them as properties.
            if (!decl || !qualifier_true(decl->qualifiers, "Key") || p.value.null || p.value.array) continue;
            XmlKeyBinding k;
            // Takes the declared spelling of the name, so the path does not vary with the way the
            // sender wrote it.
            k.name = decl->name;
            if (p.value.is_reference) {
                k.value_type = "reference";
                k.ref = p.value.refs;
            } else {
                // value_type can stay as it is, because to_cmpi_path looks up the same class and
                // takes the declared type.
                k.value = p.value.items.at(0);
            }
            path.keys.push_back(std::move(k));
        }
    }
    CmpiPtr<CMPIObjectPath> op = to_cmpi_path(path, ns, repo, c);
    if (!c.ok) return nullptr;
    CmpiPtr<CMPIInstance> out(native_new_CMPIInstance(op.get(), nullptr));
    if (!out) {
        c.ok = false;
        c.error = "out of memory";
        return nullptr;
    }
    for (const auto& p : inst.properties) {
        CMPIType base = xml_type(p.type);
        // The declared type overrides the TYPE in the request: "5" sent without TYPE counts as
        // string, yet becomes a uint32 if the class declares one. A property the class lacks keeps
        // the type sent.
        if (cls && p.type != "reference") {
            if (const Property* decl = cls->find_property(p.name)) base = cim_type_to_cmpi(decl->type);
        }
        // The form of the value has the last word, since a reference cannot be stored under a
        // plain type.
        if (p.value.is_reference) base = CMPI_ref;
        bool ok = set_typed(p.name, p.value, base, ns, repo, c, [&](const CMPIValue* val, CMPIType type) {
            return out->ft->setProperty(out.get(), p.name.c_str(), val, type).rc == CMPI_RC_OK;
        });
        if (!ok) {
            if (c.ok) {
                c.ok = false;
                c.error = "bad property " + p.name;
            }
            return nullptr;
        }
    }
    return out;
}

// Here the order of preference is the reverse of that for instances: a PARAMTYPE in the request
// comes first, then the method's declaration, then string. An unknown class or method only removes
// the middle step.
CmpiPtr<CMPIArgs> to_cmpi_args(const std::vector<XmlParamValue>& params, const std::string& ns,
                               const std::string& cls, const std::string& method, const ClassRepository& repo,
                               Conversion& c) {
    CmpiPtr<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    const CimClass* k = repo.find_class(ns, cls);
    const Method* m = k ? k->find_method(method) : nullptr;
    for (const auto& pv : params) {
        CMPIType base = CMPI_string;
        if (!pv.type.empty()) {
            base = xml_type(pv.type);
        } else if (m) {
            for (const auto& decl : m->parameters) {
                if (iequals(decl.name, pv.name)) base = cim_type_to_cmpi(decl.type);
            }
        }
        if (pv.value.is_reference) base = CMPI_ref;
        bool ok = set_typed(pv.name, pv.value, base, ns, repo, c, [&](const CMPIValue* val, CMPIType type) {
            return args->ft->addArg(args.get(), pv.name.c_str(), val, type).rc == CMPI_RC_OK;
        });
        if (!ok) {
            // As with keys and properties, an earlier and more exact error is kept.
            if (c.ok) {
                c.ok = false;
                c.error = "bad parameter " + pv.name;
            }
            return nullptr;
        }
    }
    return args;
}

}  // namespace xcu::cimom
