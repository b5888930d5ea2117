// Reading DSP0201 elements into native CMPI objects.
#include "internal.hpp"

#include "xcunative.h"

#include <algorithm>
#include <cstring>

namespace xcucimxml::detail {

namespace {

constexpr const char *kInvalid = "request-not-valid";

bool is(pugi::xml_node n, const char *name) { return std::strcmp(n.name(), name) == 0; }

[[noreturn]] void unexpected(pugi::xml_node n, pugi::xml_node parent) {
    fail(CMPI_RC_ERR_FAILED,
         std::string("CIM-XML: unexpected ") + n.name() + " in " + parent.name(), kInvalid);
}

template <class T>
Owned<T> own(T *p, const char *what) {
    if (p == nullptr)
        fail(CMPI_RC_ERROR_SYSTEM, std::string("CIM-XML: cannot create ") + what);
    return Owned<T>(p);
}

CMPIType declaredType(pugi::xml_node n, const char *attrName) {
    const char *t = attr(n, attrName);
    if (t == nullptr)
        return CMPI_null;
    const CMPIType type = typeFromName(t);
    if (type == CMPI_null)
        fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: unknown type '") + t + "' in " + n.name(),
             kInvalid);
    return type;
}

bool embeddedAttr(pugi::xml_node n) {
    const char *e = attr(n, "EmbeddedObject");
    return e && (sameName(e, "instance") || sameName(e, "object"));
}

// The older form of marking an embedded object: an EmbeddedInstance
// qualifier (naming the class) or an EmbeddedObject qualifier that is true.
const char *embeddedQualifier(pugi::xml_node p) {
    for (pugi::xml_node q = p.child("QUALIFIER"); q; q = q.next_sibling("QUALIFIER")) {
        const char *name = attr(q, "NAME");
        if (name && sameName(name, "EmbeddedInstance"))
            return "instance";
        if (name && sameName(name, "EmbeddedObject")) {
            std::string_view t = q.child("VALUE").text().get();
            const auto b = t.find_first_not_of(" \t\r\n");
            t = b == std::string_view::npos ? std::string_view()
                                            : t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
            if (sameName(t, "true"))
                return "object";
        }
    }
    return nullptr;
}

bool flag(pugi::xml_node n, const char *name, bool fallback) {
    const char *v = attr(n, name);
    if (v == nullptr)
        return fallback;
    if (sameName(v, "true"))
        return true;
    if (sameName(v, "false"))
        return false;
    fail(CMPI_RC_ERR_FAILED,
         std::string("CIM-XML: ") + name + " of " + n.name() + " is neither true nor false",
         kInvalid);
}

std::optional<unsigned> arraySize(pugi::xml_node n) {
    const char *v = attr(n, "ARRAYSIZE");
    if (v == nullptr)
        return std::nullopt;
    OwnedData d = parseSimple(v, CMPI_uint32);
    return d.get().value.uint32;
}

OwnedData refData(Owned<CMPIObjectPath> op) {
    CMPIData d{};
    d.type = CMPI_ref;
    d.value.ref = op.release();
    return OwnedData::take(d);
}

OwnedData instanceData(Owned<CMPIInstance> inst) {
    CMPIData d{};
    d.type = CMPI_instance;
    d.value.inst = inst.release();
    return OwnedData::take(d);
}

OwnedData nullData(CMPIType type) {
    CMPIData d{};
    d.type = type;
    d.state = CMPI_nullValue;
    return OwnedData::take(d);
}

}  // namespace

void Reader::load(pugi::xml_document &doc, std::string_view text, std::size_t baseDepth,
                  const char *cimError) {
    if (text.size() > limits_.maxDocumentBytes)
        fail(CMPI_RC_ERR_FAILED,
             "CIM-XML: document of " + std::to_string(text.size()) + " bytes exceeds the limit",
             cimError);
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > limits_.maxMarkup)
        fail(CMPI_RC_ERR_FAILED, "CIM-XML: document has too many elements", cimError);
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result r =
        doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!r)
        fail(CMPI_RC_ERR_FAILED,
             std::string("CIM-XML: not well-formed: ") + r.description() + " at offset " +
                 std::to_string(r.offset),
             "request-not-well-formed");
    // The tree is walked without recursion, so that depth is refused before
    // anything else descends into it.
    std::size_t depth = baseDepth;
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (n.type() == pugi::node_element && depth + 1 > limits_.maxDepth)
            fail(CMPI_RC_ERR_FAILED,
                 "CIM-XML: elements nested deeper than " + std::to_string(limits_.maxDepth),
                 cimError);
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n)
            n = n.next_sibling();
    }
}

std::string Reader::text(pugi::xml_node n) {
    std::string s;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            s += c.value();
        else if (c.type() == pugi::node_element)
            unexpected(c, n);
        if (s.size() > limits_.maxValueBytes)
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + n.name() + " larger than the limit",
                 kInvalid);
    }
    return s;
}

OwnedData Reader::embedded(pugi::xml_node v, const std::string &xml) {
    // Depth counts through every level of embedding.
    const std::size_t base = base_ + depthOf(v);
    pugi::xml_document doc;
    load(doc, xml, base, kInvalid);
    struct Restore {
        std::size_t &ref, saved;
        ~Restore() { ref = saved; }
    } restore{base_, base_};
    base_ = base;
    const pugi::xml_node root = doc.document_element();
    if (!is(root, "INSTANCE")) {
        // An embedded class stays its text; only instances become objects.
        if (is(root, "CLASS"))
            return parseSimple(xml, CMPI_string);
        fail(CMPI_RC_ERR_TYPE_MISMATCH, "CIM-XML: embedded object is not an INSTANCE", kInvalid);
    }
    return instanceData(instance(root, nullptr));
}

OwnedData Reader::value(pugi::xml_node v, CMPIType type, bool embeddedObject) {
    if (is(v, "VALUE.NULL"))
        return nullData(type == CMPI_null ? static_cast<CMPIType>(CMPI_string) : type);
    if (!is(v, "VALUE"))
        unexpected(v, v.parent());
    const std::string t = text(v);
    if (embeddedObject || type == CMPI_instance) {
        // Some servers write an absent embedded instance as an empty VALUE.
        if (t.find_first_not_of(" \t\r\n") == std::string::npos)
            return nullData(CMPI_instance);
        return embedded(v, t);
    }
    if (type == CMPI_null)
        type = untyped_ == Untyped::Guess ? guessType(t) : static_cast<CMPIType>(CMPI_string);
    if (type == CMPI_ref)
        fail(CMPI_RC_ERR_TYPE_MISMATCH, "CIM-XML: a reference written as VALUE", kInvalid);
    return parseSimple(t, type);
}

OwnedData Reader::valueArray(pugi::xml_node va, CMPIType type, bool embeddedObject) {
    const std::vector<pugi::xml_node> items = elements(va);
    std::vector<OwnedData> values;
    values.reserve(items.size());
    CMPIType elemType = embeddedObject ? static_cast<CMPIType>(CMPI_instance) : type;
    const bool guessing = elemType == CMPI_null && untyped_ == Untyped::Guess;
    for (pugi::xml_node e : items) {
        if (!is(e, "VALUE") && !is(e, "VALUE.NULL"))
            unexpected(e, va);
        // Without a type, elements guessed alike keep that type; mixed ones are text.
        if (guessing && is(e, "VALUE")) {
            const CMPIType g = guessType(text(e));
            elemType =
                elemType == CMPI_null || elemType == g ? g : static_cast<CMPIType>(CMPI_string);
        }
    }
    if (elemType == CMPI_null)
        elemType = CMPI_string;
    for (pugi::xml_node e : items) values.push_back(value(e, elemType, embeddedObject));
    Owned<CMPIArray> arr = own(
        native_new_CMPIArray(static_cast<CMPICount>(values.size()), elemType, nullptr), "an array");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const CMPIData &d = values[i].get();
        if (d.state & CMPI_nullValue)
            continue;
        const CMPIStatus st =
            arr->ft->setElementAt(arr.get(), static_cast<CMPICount>(i), &d.value, d.type);
        if (st.rc != CMPI_RC_OK)
            fail(st.rc, "CIM-XML: array element not stored");
    }
    CMPIData d{};
    d.type = static_cast<CMPIType>(CMPI_ARRAY | elemType);
    d.value.array = arr.release();
    return OwnedData::take(d);
}

OwnedData Reader::refArray(pugi::xml_node ra) {
    const std::vector<pugi::xml_node> items = elements(ra);
    Owned<CMPIArray> arr = own(
        native_new_CMPIArray(static_cast<CMPICount>(items.size()), CMPI_ref, nullptr), "an array");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (is(items[i], "VALUE.NULL"))
            continue;
        if (!is(items[i], "VALUE.REFERENCE"))
            unexpected(items[i], ra);
        Owned<CMPIObjectPath> op = valueReference(items[i]);
        CMPIValue v{};
        v.ref = op.get();
        arr->ft->setElementAt(arr.get(), static_cast<CMPICount>(i), &v, CMPI_ref);
    }
    CMPIData d{};
    d.type = CMPI_refA;
    d.value.array = arr.release();
    return OwnedData::take(d);
}

std::string Reader::localNamespacePath(pugi::xml_node lnp) {
    std::string ns;
    for (pugi::xml_node n : elements(lnp)) {
        if (!is(n, "NAMESPACE"))
            unexpected(n, lnp);
        if (!ns.empty())
            ns += '/';
        ns += requiredAttr(n, "NAME");
    }
    return ns;
}

OwnedData Reader::keyValue(pugi::xml_node kv) {
    const std::string t = text(kv);
    CMPIType type = declaredType(kv, "TYPE");
    if (type == CMPI_null) {
        const char *vt = attr(kv, "VALUETYPE");
        if (vt == nullptr || sameName(vt, "string"))
            type = CMPI_string;
        else if (sameName(vt, "boolean"))
            type = CMPI_boolean;
        else if (sameName(vt, "numeric"))
            type = t.find_first_of(".eE") != std::string::npos &&
                           t.find_first_of("xX") == std::string::npos
                       ? static_cast<CMPIType>(CMPI_real64)
                   : guessType(t) == CMPI_sint64 ? static_cast<CMPIType>(CMPI_sint64)
                                                 : static_cast<CMPIType>(CMPI_uint64);
        else
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: unknown VALUETYPE '") + vt + "'",
                 kInvalid);
    }
    return parseSimple(t, type);
}

Owned<CMPIObjectPath> Reader::instanceName(pugi::xml_node in, const std::string &ns,
                                           const std::string &host) {
    if (!is(in, "INSTANCENAME"))
        unexpected(in, in.parent());
    const std::string cls = requiredAttr(in, "CLASSNAME");
    Owned<CMPIObjectPath> op =
        own(native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr), "a path");
    if (!host.empty())
        op->ft->setHostname(op.get(), host.c_str());
    const std::vector<pugi::xml_node> bindings = elements(in);
    // A class with a single key may be named by its value alone (DSP0201
    // INSTANCENAME with a bare KEYVALUE or VALUE.REFERENCE).
    if (bindings.size() == 1 &&
        (is(bindings[0], "KEYVALUE") || is(bindings[0], "VALUE.REFERENCE"))) {
        OwnedData d = is(bindings[0], "KEYVALUE") ? keyValue(bindings[0])
                                                  : refData(valueReference(bindings[0]));
        const CMPIStatus st = op->ft->addKey(op.get(), kUnnamedKey, &d.get().value, d.get().type);
        if (st.rc != CMPI_RC_OK)
            fail(st.rc, "CIM-XML: the unnamed key not stored");
        return op;
    }
    for (pugi::xml_node kb : bindings) {
        if (!is(kb, "KEYBINDING"))
            fail(CMPI_RC_ERR_NOT_SUPPORTED,
                 std::string("CIM-XML: ") + kb.name() + " in INSTANCENAME is not supported",
                 kInvalid);
        const std::string name = requiredAttr(kb, "NAME");
        const std::vector<pugi::xml_node> kids = elements(kb);
        if (kids.size() != 1)
            fail(CMPI_RC_ERR_FAILED, "CIM-XML: KEYBINDING " + name + " without exactly one value",
                 kInvalid);
        OwnedData d;
        if (is(kids[0], "KEYVALUE"))
            d = keyValue(kids[0]);
        else if (is(kids[0], "VALUE.REFERENCE"))
            d = refData(valueReference(kids[0]));
        else
            unexpected(kids[0], kb);
        const CMPIStatus st = op->ft->addKey(op.get(), name.c_str(), &d.get().value, d.get().type);
        if (st.rc != CMPI_RC_OK)
            fail(st.rc, "CIM-XML: key " + name + " not stored");
    }
    return op;
}

Owned<CMPIObjectPath> Reader::path(pugi::xml_node p) {
    const std::vector<pugi::xml_node> kids = elements(p);
    auto need = [&](std::size_t n) {
        if (kids.size() != n)
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + p.name() + " is incomplete",
                 kInvalid);
    };
    if (is(p, "INSTANCENAME"))
        return instanceName(p, defaultNs_, {});
    if (is(p, "CLASSNAME")) {
        const std::string cls = requiredAttr(p, "NAME");
        return own(native_new_CMPIObjectPath(defaultNs_.c_str(), cls.c_str(), nullptr), "a path");
    }
    if (is(p, "LOCALINSTANCEPATH") || is(p, "LOCALCLASSPATH")) {
        need(2);
        if (!is(kids[0], "LOCALNAMESPACEPATH"))
            unexpected(kids[0], p);
        const std::string ns = localNamespacePath(kids[0]);
        if (is(p, "LOCALINSTANCEPATH"))
            return instanceName(kids[1], ns, {});
        if (!is(kids[1], "CLASSNAME"))
            unexpected(kids[1], p);
        const std::string cls = requiredAttr(kids[1], "NAME");
        return own(native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr), "a path");
    }
    if (is(p, "INSTANCEPATH") || is(p, "CLASSPATH")) {
        need(2);
        if (!is(kids[0], "NAMESPACEPATH"))
            unexpected(kids[0], p);
        const pugi::xml_node host = child(kids[0], "HOST");
        const std::string hostName = text(host);
        const std::string ns = localNamespacePath(child(kids[0], "LOCALNAMESPACEPATH"));
        if (is(p, "INSTANCEPATH"))
            return instanceName(kids[1], ns, hostName);
        if (!is(kids[1], "CLASSNAME"))
            unexpected(kids[1], p);
        const std::string cls = requiredAttr(kids[1], "NAME");
        Owned<CMPIObjectPath> op =
            own(native_new_CMPIObjectPath(ns.c_str(), cls.c_str(), nullptr), "a path");
        op->ft->setHostname(op.get(), hostName.c_str());
        return op;
    }
    if (is(p, "OBJECTPATH")) {
        need(1);
        return path(kids[0]);
    }
    unexpected(p, p.parent());
}

Owned<CMPIObjectPath> Reader::valueReference(pugi::xml_node vr) {
    const std::vector<pugi::xml_node> kids = elements(vr);
    if (kids.size() != 1 || is(kids[0], "OBJECTPATH"))
        fail(CMPI_RC_ERR_FAILED, "CIM-XML: VALUE.REFERENCE without exactly one path", kInvalid);
    return path(kids[0]);
}

void Reader::setProperty(CMPIInstance *inst, pugi::xml_node p) {
    const std::string name = requiredAttr(p, "NAME");
    const bool isArray = is(p, "PROPERTY.ARRAY");
    const bool isRef = is(p, "PROPERTY.REFERENCE");
    const bool embeddedObject = embeddedAttr(p) || (!isRef && embeddedQualifier(p));
    CMPIType type = isRef ? static_cast<CMPIType>(CMPI_ref) : declaredType(p, "TYPE");
    if (embeddedObject)
        type = CMPI_instance;
    OwnedData d;
    bool found = false;
    for (pugi::xml_node c : elements(p)) {
        if (is(c, "QUALIFIER"))
            continue;
        if (found)
            unexpected(c, p);
        found = true;
        if (isRef && is(c, "VALUE.REFERENCE"))
            d = refData(valueReference(c));
        else if (isArray && is(c, "VALUE.ARRAY"))
            d = valueArray(c, type == CMPI_instance ? static_cast<CMPIType>(CMPI_null) : type,
                           embeddedObject);
        else if (!isRef && !isArray && is(c, "VALUE"))
            d = value(c, type, embeddedObject);
        else
            unexpected(c, p);
    }
    if (!found) {
        const CMPIType base = type == CMPI_null ? static_cast<CMPIType>(CMPI_string) : type;
        d = nullData(isArray ? static_cast<CMPIType>(base | CMPI_ARRAY) : base);
    }
    const CMPIData &data = d.get();
    const char *origin = attr(p, "CLASSORIGIN");
    const CMPIValue *v = (data.state & CMPI_nullValue) ? nullptr : &data.value;
    const CMPIStatus st =
        origin ? inst->ft->setPropertyWithOrigin(inst, name.c_str(), v, data.type, origin)
               : inst->ft->setProperty(inst, name.c_str(), v, data.type);
    if (st.rc != CMPI_RC_OK)
        fail(st.rc, "CIM-XML: property " + name + " not stored");
}

Owned<CMPIInstance> Reader::instance(pugi::xml_node in, const CMPIObjectPath *p) {
    if (!is(in, "INSTANCE"))
        unexpected(in, in.parent());
    const std::string cls = requiredAttr(in, "CLASSNAME");
    Owned<CMPIObjectPath> own_path;
    if (p == nullptr) {
        own_path =
            own(native_new_CMPIObjectPath(defaultNs_.c_str(), cls.c_str(), nullptr), "a path");
        p = own_path.get();
    }
    Owned<CMPIInstance> inst =
        own(native_new_CMPIInstance(const_cast<CMPIObjectPath *>(p), nullptr), "an instance");
    for (pugi::xml_node c : elements(in)) {
        if (is(c, "QUALIFIER"))
            continue;
        if (!is(c, "PROPERTY") && !is(c, "PROPERTY.ARRAY") && !is(c, "PROPERTY.REFERENCE"))
            unexpected(c, in);
        setProperty(inst.get(), c);
    }
    return inst;
}

std::optional<std::vector<std::string>> Reader::textValues(pugi::xml_node holder, bool isArray) {
    for (pugi::xml_node c : elements(holder)) {
        if (is(c, "VALUE") && !isArray)
            return std::vector<std::string>{text(c)};
        if (is(c, "VALUE.ARRAY") && isArray) {
            std::vector<std::string> values;
            for (pugi::xml_node v : elements(c)) {
                if (!is(v, "VALUE"))
                    unexpected(v, c);
                values.push_back(text(v));
            }
            return values;
        }
    }
    return std::nullopt;
}

CimQualifier Reader::qualifier(pugi::xml_node q) {
    CimQualifier out;
    out.name = requiredAttr(q, "NAME");
    out.type = declaredType(q, "TYPE");
    if (out.type == CMPI_null)
        out.type = CMPI_string;
    for (pugi::xml_node e : elements(q)) out.isArray = out.isArray || is(e, "VALUE.ARRAY");
    out.value = textValues(q, out.isArray);
    out.propagated = flag(q, "PROPAGATED", false);
    out.overridable = flag(q, "OVERRIDABLE", true);
    out.toSubclass = flag(q, "TOSUBCLASS", true);
    out.toInstance = flag(q, "TOINSTANCE", false);
    out.translatable = flag(q, "TRANSLATABLE", false);
    return out;
}

CimClass Reader::klass(pugi::xml_node c) {
    if (!is(c, "CLASS"))
        unexpected(c, c.parent());
    CimClass out;
    out.name = requiredAttr(c, "NAME");
    if (const char *s = attr(c, "SUPERCLASS"))
        out.superClass = s;
    for (pugi::xml_node e : elements(c)) {
        if (is(e, "QUALIFIER")) {
            out.qualifiers.push_back(qualifier(e));
        } else if (is(e, "PROPERTY") || is(e, "PROPERTY.ARRAY") || is(e, "PROPERTY.REFERENCE")) {
            CimProperty p;
            p.name = requiredAttr(e, "NAME");
            p.isArray = is(e, "PROPERTY.ARRAY");
            if (is(e, "PROPERTY.REFERENCE")) {
                p.type = CMPI_ref;
                if (const char *rc = attr(e, "REFERENCECLASS"))
                    p.referenceClass = rc;
            } else {
                p.type = declaredType(e, "TYPE");
                if (p.type == CMPI_null)
                    fail(CMPI_RC_ERR_FAILED,
                         "CIM-XML: property " + p.name + " of class " + out.name + " has no TYPE",
                         kInvalid);
            }
            p.arraySize = arraySize(e);
            if (const char *o = attr(e, "CLASSORIGIN"))
                p.classOrigin = o;
            if (const char *eo = attr(e, "EmbeddedObject"))
                p.embeddedObject = eo;
            else if (const char *q = p.type == CMPI_string ? embeddedQualifier(e) : nullptr)
                p.embeddedObject = q;
            p.propagated = flag(e, "PROPAGATED", false);
            for (pugi::xml_node q : elements(e))
                if (is(q, "QUALIFIER"))
                    p.qualifiers.push_back(qualifier(q));
            if (p.type != CMPI_ref)
                p.defaultValue = textValues(e, p.isArray);
            out.properties.push_back(std::move(p));
        } else if (is(e, "METHOD")) {
            CimMethod m;
            m.name = requiredAttr(e, "NAME");
            m.type = declaredType(e, "TYPE");
            if (const char *o = attr(e, "CLASSORIGIN"))
                m.classOrigin = o;
            m.propagated = flag(e, "PROPAGATED", false);
            for (pugi::xml_node pe : elements(e)) {
                if (is(pe, "QUALIFIER")) {
                    m.qualifiers.push_back(qualifier(pe));
                    continue;
                }
                CimParameter p;
                p.name = requiredAttr(pe, "NAME");
                if (is(pe, "PARAMETER") || is(pe, "PARAMETER.ARRAY")) {
                    p.type = declaredType(pe, "TYPE");
                    if (p.type == CMPI_null)
                        fail(CMPI_RC_ERR_FAILED, "CIM-XML: parameter " + p.name + " has no TYPE",
                             kInvalid);
                    p.isArray = is(pe, "PARAMETER.ARRAY");
                } else if (is(pe, "PARAMETER.REFERENCE") || is(pe, "PARAMETER.REFARRAY")) {
                    p.type = CMPI_ref;
                    p.isArray = is(pe, "PARAMETER.REFARRAY");
                    if (const char *rc = attr(pe, "REFERENCECLASS"))
                        p.referenceClass = rc;
                } else {
                    unexpected(pe, e);
                }
                p.arraySize = arraySize(pe);
                for (pugi::xml_node q : elements(pe))
                    if (is(q, "QUALIFIER"))
                        p.qualifiers.push_back(qualifier(q));
                m.parameters.push_back(std::move(p));
            }
            out.methods.push_back(std::move(m));
        } else {
            unexpected(e, c);
        }
    }
    return out;
}

OwnedData Reader::paramValue(pugi::xml_node pv) {
    CMPIType type = declaredType(pv, "PARAMTYPE");
    const bool embeddedObject = embeddedAttr(pv) || type == CMPI_instance;
    if (embeddedObject)
        type = CMPI_instance;
    const std::vector<pugi::xml_node> kids = elements(pv);
    if (kids.empty())
        return nullData(type);
    if (kids.size() > 1)
        unexpected(kids[1], pv);
    const pugi::xml_node c = kids[0];
    if (is(c, "VALUE"))
        return value(c, type, embeddedObject);
    if (is(c, "VALUE.ARRAY"))
        return valueArray(c, embeddedObject ? static_cast<CMPIType>(CMPI_null) : type,
                          embeddedObject);
    if (is(c, "VALUE.REFERENCE"))
        return refData(valueReference(c));
    if (is(c, "VALUE.REFARRAY"))
        return refArray(c);
    if (is(c, "INSTANCE"))
        return instanceData(instance(c, nullptr));
    if (is(c, "CLASSNAME") || is(c, "INSTANCENAME"))
        return refData(path(c));
    unexpected(c, pv);
}

OwnedData Reader::className(pugi::xml_node cn) { return refData(path(cn)); }

}  // namespace xcucimxml::detail
