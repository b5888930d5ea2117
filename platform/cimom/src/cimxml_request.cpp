/*
 * Parses the XML body of a CIM request into a CimRequest, for either an intrinsic call
 * (IMETHODCALL) or an extrinsic one (METHODCALL). The entry point loads the document, walks down
 * to the call and hands each parameter to the helpers for values, paths and instances. Helpers
 * report malformed content by throwing BadRequest from whatever depth they have reached, and the
 * entry point turns that into an error text and nullopt. Values stay as text here, with their type
 * names beside them.
 */
#include "cimom/cimxml_request.h"

#include <pugixml.hpp>

#include <cstring>
#include <stdexcept>

#include "cimom/cim_class.h"

namespace xcu::cimom {

namespace {

// Reference keys nest paths in paths; deeper nesting than this is refused.
constexpr int kMaxPathDepth = 8;

// A type of its own lets the entry point catch refusals of the request apart from other runtime
// errors.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void bad(const std::string& what) { throw BadRequest(what); }

// The comparison is exact and case-sensitive, as XML names are. A null node has an empty name and
// so matches no element.
bool named(const pugi::xml_node& n, const char* name) { return std::strcmp(n.name(), name) == 0; }

// Returns the first child of that name and refuses the request when there is none. Further
// children of the same name are not looked at.
pugi::xml_node only_child(const pugi::xml_node& n, const char* name) {
    pugi::xml_node c = n.child(name);
    if (!c) bad(std::string("missing ") + name + " in " + n.name());
    return c;
}

// Only absence is refused: an attribute that is present but empty passes. With required false, a
// missing one gives an empty string, because pugixml returns "" for a null attribute.
std::string attr(const pugi::xml_node& n, const char* name, bool required = true) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a && required) bad(std::string("missing ") + name + " attribute of " + n.name());
    return a.value();
}

// Joins the NAMESPACE elements with slashes, so "root" followed by "cimv2" gives "root/cimv2".
std::string namespace_of(const pugi::xml_node& local_ns) {
    std::string ns;
    for (pugi::xml_node n : local_ns.children("NAMESPACE")) {
        if (!ns.empty()) ns += '/';
        ns += attr(n, "NAME");
    }
    if (ns.empty()) bad("empty LOCALNAMESPACEPATH");
    return ns;
}

// Declared ahead because paths hold key bindings and a key binding can hold a path.
XmlObjectPath parse_path(const pugi::xml_node& n, int depth);

// Fills in the class name and the keys only; host and namespace belong to the outer element and
// are set by parse_path. An INSTANCENAME without children gives an instance path with no keys.
void parse_instancename(const pugi::xml_node& n, XmlObjectPath& p, int depth) {
    p.class_name = attr(n, "CLASSNAME");
    p.is_instance = true;
    for (pugi::xml_node kb : n.children()) {
        if (kb.type() != pugi::node_element) continue;
        if (!named(kb, "KEYBINDING")) bad(std::string("unexpected ") + kb.name() + " in INSTANCENAME");
        XmlKeyBinding k;
        k.name = attr(kb, "NAME");
        if (pugi::xml_node kv = kb.child("KEYVALUE")) {
            k.value = kv.text().get();
            std::string vt = kv.attribute("VALUETYPE").value();
            // An absent or empty VALUETYPE keeps the initial value_type of the binding, which then
            // goes through the same check.
            if (!vt.empty()) k.value_type = vt;
            if (k.value_type != "string" && k.value_type != "boolean" && k.value_type != "numeric") {
                bad("bad VALUETYPE " + k.value_type);
            }
        } else if (pugi::xml_node vr = kb.child("VALUE.REFERENCE")) {
            k.value_type = "reference";
            // This is the one place where depth grows, so it counts references nested through
            // keys.
            k.ref.push_back(parse_path(vr, depth + 1));
        } else {
            bad("KEYBINDING " + k.name + " without a value");
        }
        p.keys.push_back(std::move(k));
    }
}

// Any of the path forms: VALUE.REFERENCE's children, OBJECTPATH, INSTANCENAME,
// CLASSNAME and their local and full variants.
XmlObjectPath parse_path(const pugi::xml_node& n, int depth) {
    // Callers start at 0 and each reference key adds one, so a path at depth 8 is still parsed and
    // one at depth 9 is refused.
    if (depth > kMaxPathDepth) bad("references nested too deeply");
    XmlObjectPath p;
    if (named(n, "VALUE.REFERENCE") || named(n, "OBJECTPATH")) {
        // Comments and text may come before the element, so the first child node is not
        // necessarily the path.
        pugi::xml_node c = n.first_child();
        while (c && c.type() != pugi::node_element) c = c.next_sibling();
        if (!c) bad(std::string("empty ") + n.name());
        return parse_path(c, depth);
    }
    if (named(n, "INSTANCENAME")) {
        parse_instancename(n, p, depth);
    } else if (named(n, "CLASSNAME")) {
        p.class_name = attr(n, "NAME");
    } else if (named(n, "LOCALINSTANCEPATH")) {
        p.ns = namespace_of(only_child(n, "LOCALNAMESPACEPATH"));
        parse_instancename(only_child(n, "INSTANCENAME"), p, depth);
    } else if (named(n, "LOCALCLASSPATH")) {
        p.ns = namespace_of(only_child(n, "LOCALNAMESPACEPATH"));
        p.class_name = attr(only_child(n, "CLASSNAME"), "NAME");
    } else if (named(n, "INSTANCEPATH") || named(n, "CLASSPATH")) {
        // The full forms require both HOST and a local namespace, and differ only in whether an
        // INSTANCENAME or a CLASSNAME follows.
        pugi::xml_node nsp = only_child(n, "NAMESPACEPATH");
        p.host = only_child(nsp, "HOST").text().get();
        p.ns = namespace_of(only_child(nsp, "LOCALNAMESPACEPATH"));
        if (named(n, "INSTANCEPATH")) {
            parse_instancename(only_child(n, "INSTANCENAME"), p, depth);
        } else {
            p.class_name = attr(only_child(n, "CLASSNAME"), "NAME");
        }
    } else {
        bad(std::string("unexpected ") + n.name() + " where a path belongs");
    }
    return p;
}

// VALUE, VALUE.ARRAY, VALUE.REFERENCE, VALUE.REFARRAY or VALUE.NULL; false
// when the node is none of them.
bool parse_value(const pugi::xml_node& n, XmlValue& v) {
    // Items and references are appended, so the caller must pass a fresh value. An empty VALUE
    // element gives one empty string, which is not null.
    if (named(n, "VALUE")) {
        v.null = false;
        v.items.push_back(n.text().get());
    } else if (named(n, "VALUE.ARRAY")) {
        v.null = false;
        v.array = true;
        // A VALUE.ARRAY without elements leaves an empty, non-null array.
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            if (!named(c, "VALUE")) bad("VALUE.NULL inside VALUE.ARRAY is not supported");
            v.items.push_back(c.text().get());
        }
    } else if (named(n, "VALUE.REFERENCE")) {
        v.null = false;
        v.is_reference = true;
        v.refs.push_back(parse_path(n, 0));
    } else if (named(n, "VALUE.REFARRAY")) {
        v.null = false;
        v.array = true;
        v.is_reference = true;
        // The path depth starts again at 0 for each array element, as each is a reference of its
        // own and not nested in the one before.
        for (pugi::xml_node c : n.children("VALUE.REFERENCE")) v.refs.push_back(parse_path(c, 0));
    } else if (named(n, "VALUE.NULL")) {
        v.null = true;
    } else {
        return false;
    }
    return true;
}

// The first element that is not a QUALIFIER decides the value, and the loop stops there. When
// there is none, the value keeps its initial state.
XmlValue value_in(const pugi::xml_node& parent) {
    XmlValue v;
    for (pugi::xml_node c : parent.children()) {
        if (c.type() != pugi::node_element) continue;
        if (named(c, "QUALIFIER")) continue;
        if (!parse_value(c, v)) bad(std::string("unexpected ") + c.name() + " in " + parent.name());
        break;
    }
    return v;
}

XmlInstance parse_instance(const pugi::xml_node& n) {
    XmlInstance inst;
    inst.class_name = attr(n, "CLASSNAME");
    for (pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_element || named(c, "QUALIFIER")) continue;
        XmlProperty p;
        p.name = attr(c, "NAME");
        if (named(c, "PROPERTY") || named(c, "PROPERTY.ARRAY")) {
            // A missing TYPE is read as string. Conversion later prefers the type the class
            // declares, so this default matters when the class or property is unknown.
            p.type = attr(c, "TYPE", false);
            if (p.type.empty()) p.type = "string";
            if (!cim_type_from_name(p.type)) bad("unknown TYPE " + p.type);
            p.embedded = c.attribute("EmbeddedObject") || c.attribute("EMBEDDEDOBJECT");
            p.value = value_in(c);
            if (p.value.is_reference) bad("reference value in " + std::string(c.name()));
            // VALUE.NULL sets no array flag, so null has to be let through before the shape is
            // checked; otherwise a null array property would be refused as a scalar.
            if (named(c, "PROPERTY.ARRAY") && !p.value.null && !p.value.array) bad("scalar value in PROPERTY.ARRAY");
            if (named(c, "PROPERTY") && p.value.array) bad("array value in PROPERTY");
        } else if (named(c, "PROPERTY.REFERENCE")) {
            p.type = "reference";
            p.value = value_in(c);
            // Null is a valid value for a reference property, so only a non-null plain value is
            // refused.
            if (!p.value.null && !p.value.is_reference) bad("PROPERTY.REFERENCE without a reference");
        } else {
            bad(std::string("unexpected ") + c.name() + " in INSTANCE");
        }
        // Names are compared before p is moved into the list. The check uses iequals, the same
        // test as class lookups, so two spellings it treats as equal cannot both set one declared
        // property.
        for (const auto& q : inst.properties) {
            if (iequals(q.name, p.name)) bad("property " + p.name + " given twice");
        }
        inst.properties.push_back(std::move(p));
    }
    return inst;
}

// Only the first child element is read. Depending on its form it fills value, path or instance,
// and a named instance fills the last two together.
XmlIParam parse_iparam(const pugi::xml_node& n) {
    XmlIParam ip;
    ip.name = attr(n, "NAME");
    for (pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        if (parse_value(c, ip.value)) {
            // A reference is copied into path as well, so a caller finds the object path in the
            // same field whether it came as a reference or as a bare name.
            if (ip.value.is_reference) ip.path = ip.value.refs.at(0);
        } else if (named(c, "CLASSNAME") || named(c, "INSTANCENAME")) {
            ip.path = parse_path(c, 0);
        } else if (named(c, "INSTANCE")) {
            ip.instance = parse_instance(c);
        } else if (named(c, "VALUE.NAMEDINSTANCE")) {
            ip.path = parse_path(only_child(c, "INSTANCENAME"), 0);
            ip.instance = parse_instance(only_child(c, "INSTANCE"));
        } else {
            bad(std::string("unexpected ") + c.name() + " in IPARAMVALUE " + ip.name);
        }
        break;
    }
    return ip;
}

}  // namespace

// The pointer goes into iparams, so adding a parameter can invalidate it.
const XmlIParam* CimRequest::iparam(std::string_view name) const {
    for (const auto& p : iparams) {
        if (iequals(p.name, name)) return &p;
    }
    return nullptr;
}

// On failure the result is nullopt and error holds the reason; on success error is left as it was.
std::optional<CimRequest> parse_cim_request(std::string_view body, std::string& error) {
    pugi::xml_document doc;
    // By default pugixml drops text made only of whitespace. The extra flag keeps it when it is an
    // element's sole content, so a VALUE of two spaces stays two spaces instead of becoming empty.
    pugi::xml_parse_result r =
        doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                        pugi::encoding_utf8);
    if (!r) {
        error = std::string("not well-formed XML: ") + r.description();
        return std::nullopt;
    }
    try {
        CimRequest req;
        pugi::xml_node cim = doc.child("CIM");
        if (!cim) bad("no CIM element");
        pugi::xml_node msg = only_child(cim, "MESSAGE");
        req.message_id = attr(msg, "ID");
        pugi::xml_node simple = msg.child("SIMPLEREQ");
        if (!simple) bad(msg.child("MULTIREQ") ? "MULTIREQ is not supported" : "no SIMPLEREQ");
        if (pugi::xml_node call = simple.child("IMETHODCALL")) {
            req.method = attr(call, "NAME");
            req.ns = namespace_of(only_child(call, "LOCALNAMESPACEPATH"));
            for (pugi::xml_node p : call.children("IPARAMVALUE")) {
                XmlIParam ip = parse_iparam(p);
                // Tested before the push, as afterwards the parameter would find itself.
                if (req.iparam(ip.name)) bad("IPARAMVALUE " + ip.name + " given twice");
                req.iparams.push_back(std::move(ip));
            }
        } else if (pugi::xml_node mcall = simple.child("METHODCALL")) {
            // Only this branch changes intrinsic; an IMETHODCALL keeps its initial value.
            req.intrinsic = false;
            req.method = attr(mcall, "NAME");
            // An instance path is preferred, and the class path is tried for calls on the class
            // itself.
            pugi::xml_node target = mcall.child("LOCALINSTANCEPATH");
            if (!target) target = mcall.child("LOCALCLASSPATH");
            if (!target) bad("METHODCALL without LOCALINSTANCEPATH or LOCALCLASSPATH");
            req.target = parse_path(target, 0);
            // An extrinsic call has no namespace element beside the target, so the request takes
            // the one in the target path.
            req.ns = req.target.ns;
            for (pugi::xml_node p : mcall.children("PARAMVALUE")) {
                XmlParamValue pv;
                pv.name = attr(p, "NAME");
                // PARAMTYPE is optional. When it is absent the type stays empty, which tells
                // to_cmpi_args to look at the method's declaration.
                pv.type = p.attribute("PARAMTYPE").value();
                pv.value = value_in(p);
                for (const auto& q : req.params) {
                    if (iequals(q.name, pv.name)) bad("PARAMVALUE " + pv.name + " given twice");
                }
                req.params.push_back(std::move(pv));
            }
        } else {
            bad("SIMPLEREQ holds neither IMETHODCALL nor METHODCALL");
        }
        if (req.method.empty()) bad("empty method name");
        return req;
    } catch (const BadRequest& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace xcu::cimom
