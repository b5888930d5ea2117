// Writing DSP0201 elements from CMPI objects of any implementation.
#include "internal.h"

#include "xcunative/objects.h"

namespace xcu::cimxml::detail {

using namespace std::string_view_literals;

namespace {

// Namespace and host only when the element written names them: each getter
// may make a string.
enum class Parts { ClassAndKeys, All };

// Reads class, key count and, if wanted, namespace and host of a path in one go, so that the
// methods taking a PathParts need not ask for them again. With ClassAndKeys the namespace and host
// may be empty or filled, depending on the kind of path, so a caller asking for that must not use
// them.
PathParts parts_of(const CMPIObjectPath *op, Parts wanted = Parts::All) {
    if (op == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a reference without a path");
    PathParts p;
    // A native path shows its parts in place; other paths are asked through their table.
    const char *ns = nullptr, *cls = nullptr, *host = nullptr;
    std::size_t ns_len = 0, cls_len = 0, host_len = 0;
    if (native_path_parts(op, &ns, &ns_len, &cls, &cls_len, &host, &host_len)) {
        p.ns = {ns, ns_len};
        p.cls = {cls, cls_len};
        p.host = {host, host_len};
    } else {
        CMPIStatus st{CMPI_RC_OK, nullptr};
        if (wanted == Parts::All)
            p.ns = text_of(op->ft->getNameSpace(op, &st));
        p.cls = text_of(op->ft->getClassName(op, &st));
        if (st.rc != CMPI_RC_OK)
            fail(st.rc, "CIM-XML: an object path that cannot be read");
        // Asked without a status: a path with no host is normal, and reference chooses its form by
        // whether the host is empty.
        if (wanted == Parts::All)
            p.host = text_of(op->ft->getHostname(op, nullptr));
    }
    p.keys = op->ft->getKeyCount(op, nullptr);
    return p;
}

// The two ways to fetch an entry: a view hands out a pointer and length for the name, a getter
// makes a CMPIString. Both have the same shape for keys and properties, which lets entry_at serve
// the two.
template <class Obj>
using EntryView = CMPIData (*)(const Obj *, CMPICount, const char **, size_t *);
template <class Obj>
using EntryGetter = CMPIData (*)(const Obj *, CMPICount, CMPIString **, CMPIStatus *);

// Property or key i with its name: in place for a native object, else
// through the object's table, which makes a string of the name.
template <class Obj>
CMPIData entry_at(const Obj *obj, CMPICount i, EntryView<Obj> view, EntryGetter<Obj> get,
                  const char *failure, std::string_view &name) {
    const char *text = nullptr;
    std::size_t len = 0;
    // A null text afterwards means that the view could not serve this object; d is then dropped
    // and the getter asked instead.
    const CMPIData d = view(obj, i, &text, &len);
    if (text != nullptr) {
        name = {text, len};
        return d;
    }
    CMPIString *s = nullptr;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPIData got = get(obj, i, &s, &st);
    // A missing name is a failure even with a good status, because the caller needs it for the
    // NAME attribute and the property filter.
    if (st.rc != CMPI_RC_OK || s == nullptr)
        fail(CMPI_RC_ERR_FAILED, failure);
    name = text_of(s);
    return got;
}

const CMPIObjectPath *path_of(const CMPIInstance *inst) {
    if (inst == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a null instance");
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPIObjectPath *op = inst->ft->getObjectPath(inst, &st);
    // A null path with an OK status is reported as a general failure, so fail is not handed a code
    // that means success.
    if (op == nullptr)
        fail(st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED,
             "CIM-XML: an instance without an object path");
    return op;
}

CMPIType base_of(CMPIType t) { return static_cast<CMPIType>(t & ~CMPI_ARRAY); }

std::string_view require_type_name(CMPIType t) {
    // An empty name stands for a type that has no TYPE or PARAMTYPE text.
    const std::string_view n = type_text(t);
    if (n.empty())
        fail(CMPI_RC_ERR_INVALID_DATA_TYPE,
             "CIM-XML: type " + std::to_string(t) + " cannot be written");
    return n;
}

// VALUETYPE of a KEYVALUE: numbers and booleans say so, everything else is text.
std::string_view key_value_opening(const CMPIData &d) {
    if (d.type == CMPI_boolean)
        return "<KEYVALUE VALUETYPE=\"boolean\">"sv;
    // Tests groups of type bits rather than single types, so encoded types and arrays have to be
    // ruled out explicitly.
    if ((d.type & (CMPI_UINT | CMPI_SINT | CMPI_REAL)) && !(d.type & (CMPI_ENC | CMPI_ARRAY)))
        return "<KEYVALUE VALUETYPE=\"numeric\">"sv;
    return "<KEYVALUE VALUETYPE=\"string\">"sv;
}

}  // namespace

// The element name goes out unescaped, so it must already be a valid XML name; the same holds for
// open_with and close.
void Writer::open(std::string_view element) {
    out_ += '<';
    out_ += element;
    out_ += '>';
    out_.flush();
}

void Writer::open_with(std::string_view element, std::string_view name, std::string_view value) {
    out_ += '<';
    out_ += element;
    attribute(name, value);
    out_ += '>';
    out_.flush();
}

void Writer::close(std::string_view element) {
    out_ += "</"sv;
    out_ += element;
    out_ += '>';
    out_.flush();
}

void Writer::attribute(std::string_view name, std::string_view value) {
    // The space in front is written here, so callers add attributes directly after the element
    // name and write the '>' themselves.
    out_ += ' ';
    out_ += name;
    out_ += "=\""sv;
    append_escaped(out_, value, true);
    out_ += '"';
    out_.flush();
}

// The opening carries everything up to and including the first quote, such as a space, the name
// and =". The value is not escaped, so it must hold no markup characters or quotes.
void Writer::fixed_attribute(std::string_view opening, std::string_view value) {
    out_ += opening;
    out_ += value;
    out_ += '"';
    out_.flush();
}

// Like fixed_attribute but with the value escaped, and the closing piece may also end the element.
// It does not flush; that is left to the callers.
void Writer::escaped_attribute_value(std::string_view opening, std::string_view value,
                                     std::string_view closing) {
    out_ += opening;
    append_escaped(out_, value, true);
    out_ += closing;
}

bool Writer::wanted(std::string_view name) const {
    // No list at all means every property, while a list whose first entry is the null terminator
    // means none.
    if (opt_.property_list == nullptr)
        return true;
    for (const char *const *p = opt_.property_list; *p; ++p)
        if (same_name(*p, name))
            return true;
    return false;
}

// One VALUE of a non-array value (instances embedded, references apart).
void Writer::value_element(const CMPIData &d) {
    // append_simple_text has no form for an instance and would fail, hence the separate path.
    if (d.type == CMPI_instance) {
        embedded_instance(d.value.inst);
        return;
    }
    out_ += "<VALUE>"sv;
    append_simple_text(out_, d);
    out_ += "</VALUE>"sv;
}

void Writer::embedded_instance(const CMPIInstance *inst) {
    std::string xml;
    // The instance is written whole into its own string and then escaped as text, so "<INSTANCE"
    // arrives as "&lt;INSTANCE". An instance inside an embedded one is escaped once more at each
    // level. The inner writer has the same options, so the property list applies there too, but it
    // keeps its own cached starts.
    Writer inner(xml, opt_);
    inner.instance(inst);
    out_ += "<VALUE>"sv;
    append_escaped(out_, xml, false);
    out_ += "</VALUE>"sv;
}

void Writer::value(const CMPIData &d) {
    write_value(d);
    out_.flush();
}

void Writer::write_value(const CMPIData &d) {
    // A null value writes nothing, which leaves the surrounding PROPERTY or PARAMVALUE element
    // empty.
    if (d.state & CMPI_nullValue)
        return;
    if (!(d.type & CMPI_ARRAY)) {
        if (d.type == CMPI_ref)
            reference(d.value.ref);
        else
            value_element(d);
        return;
    }
    const CMPIArray *a = d.value.array;
    // An array type without an array object is treated like a null value.
    if (a == nullptr)
        return;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = a->ft->getSize(a, &st);
    const bool refs = base_of(d.type) == CMPI_ref;
    out_ += refs ? "<VALUE.REFARRAY>"sv : "<VALUE.ARRAY>"sv;
    for (CMPICount i = 0; i < n; ++i) {
        const CMPIData e = a->ft->getElementAt(a, i, &st);
        if (st.rc != CMPI_RC_OK)
            fail(st.rc, "CIM-XML: an array element that cannot be read");
        // A null element still takes a place, otherwise the elements after it would move to lower
        // indexes.
        if (e.state & CMPI_nullValue)
            out_ += "<VALUE.NULL/>"sv;
        else if (refs)
            reference(e.value.ref);
        else
            value_element(e);
    }
    out_ += refs ? "</VALUE.REFARRAY>"sv : "</VALUE.ARRAY>"sv;
}

void Writer::key_binding(std::size_t index, std::string_view name, const CMPIData &d, bool bare) {
    // A bare key is written as its value alone, without the KEYBINDING around it; both ends test
    // the same flag so that the tags stay paired.
    if (!bare)
        out_ += key_binding_start(index, name);
    // A null reference has no path to follow, so it goes to the other branch and becomes an empty
    // KEYVALUE of type string.
    if (d.type == CMPI_ref && !(d.state & CMPI_nullValue)) {
        reference(d.value.ref);
    } else {
        out_ += key_value_opening(d);
        if (!(d.state & CMPI_nullValue))
            append_simple_text(out_, d);
        out_ += "</KEYVALUE>"sv;
    }
    if (!bare)
        out_ += "</KEYBINDING>"sv;
}

void Writer::instance_name(const CMPIObjectPath *op) {
    // INSTANCENAME names neither namespace nor host, so a foreign path is not asked for them.
    instance_name(op, parts_of(op, Parts::ClassAndKeys));
    out_.flush();
}

// Writes from parts already read, so larger elements can include the name without reading the path
// again.
void Writer::instance_name(const CMPIObjectPath *op, const PathParts &p) {
    out_ += "<INSTANCENAME CLASSNAME=\""sv;
    out_ += escaped_class(p.cls);
    out_ += "\">"sv;
    for (CMPICount i = 0; i < p.keys; ++i) {
        std::string_view name;
        const CMPIData d = entry_at(op, i, native_path_key_view, op->ft->getKeyAt,
                                    "CIM-XML: a key that cannot be read", name);
        // Bare only when the single key carries the unnamed marker; with two or more keys each one
        // needs its name to tell them apart.
        key_binding(i, name, d, p.keys == 1 && name == kUnnamedKey);
    }
    out_ += "</INSTANCENAME>"sv;
}

void Writer::local_namespace_path(std::string_view ns) {
    out_ += "<LOCALNAMESPACEPATH>"sv;
    std::size_t start = 0;
    // "root/cimv2" gives NAMESPACE elements for root and cimv2: start goes 0, 5, 11, and 11 is
    // past the size of 10, which ends the loop.
    while (start <= ns.size()) {
        std::size_t end = ns.find('/', start);
        if (end == std::string_view::npos)
            end = ns.size();
        // Empty pieces are skipped, so leading, trailing or doubled slashes produce no empty
        // NAMESPACE element.
        if (end > start)
            escaped_attribute_value("<NAMESPACE NAME=\""sv, ns.substr(start, end - start),
                                    "\"/>"sv);
        start = end + 1;
    }
    out_ += "</LOCALNAMESPACEPATH>"sv;
    out_.flush();
}

void Writer::instance_path(const CMPIObjectPath *op) {
    instance_path(op, parts_of(op));
    out_.flush();
}

void Writer::instance_path(const CMPIObjectPath *op, const PathParts &p) {
    out_ += "<INSTANCEPATH><NAMESPACEPATH><HOST>"sv;
    // A path without a host gets the host from the options, so that HOST is not left empty merely
    // because the path lacks one.
    append_escaped(out_, p.host.empty() ? std::string_view(opt_.host) : p.host, false);
    out_ += "</HOST>"sv;
    local_namespace_path(p.ns);
    out_ += "</NAMESPACEPATH>"sv;
    instance_name(op, p);
    out_ += "</INSTANCEPATH>"sv;
}

void Writer::local_instance_path(const CMPIObjectPath *op) {
    local_instance_path(op, parts_of(op));
    out_.flush();
}

void Writer::local_instance_path(const CMPIObjectPath *op, const PathParts &p) {
    out_ += "<LOCALINSTANCEPATH>"sv;
    local_namespace_path(p.ns);
    instance_name(op, p);
    out_ += "</LOCALINSTANCEPATH>"sv;
}

void Writer::local_class_path(const CMPIObjectPath *op) {
    const PathParts p = parts_of(op);
    out_ += "<LOCALCLASSPATH>"sv;
    local_namespace_path(p.ns);
    class_name(p.cls);
    out_ += "</LOCALCLASSPATH>"sv;
    out_.flush();
}

void Writer::class_name(std::string_view name) {
    escaped_attribute_value("<CLASSNAME NAME=\""sv, name, "\"/>"sv);
    out_.flush();
}

// The path is read once for the form and for what the form writes.
void Writer::reference(const CMPIObjectPath *op) {
    const PathParts p = parts_of(op);
    out_ += "<VALUE.REFERENCE>"sv;
    // The fullest form the path can fill is chosen: host and namespace give INSTANCEPATH, a
    // namespace alone LOCALINSTANCEPATH, anything else INSTANCENAME. A host without a namespace is
    // not written, since INSTANCEPATH needs both.
    if (!p.host.empty() && !p.ns.empty())
        instance_path(op, p);
    else if (!p.ns.empty())
        local_instance_path(op, p);
    else
        instance_name(op, p);
    out_ += "</VALUE.REFERENCE>"sv;
    out_.flush();
}

// Remembers the last class, so a run of instances of one class escapes its name once. The returned
// view points into escaped_class_ and holds only until a call with another class; callers write it
// out at once.
std::string_view Writer::escaped_class(std::string_view cls) {
    if (cls != class_) {
        std::string escaped;
        append_escaped(escaped, cls, true);
        // The escaped text is finished before either member changes, so an exception on the way
        // cannot pair the new class with the old text.
        class_.assign(cls);
        escaped_class_ = std::move(escaped);
    }
    return escaped_class_;
}

template <class Make>
std::string_view Writer::kept_start(std::vector<Start> &starts, std::size_t index,
                                    std::string_view name, CMPIType type, Make make) {
    // A slot is reused only if type and name both match. Instances of one class tend to have the
    // same property at the same index, so most starts are built once; a differing one replaces the
    // slot. The view returned is good until the slot is replaced or the vector grows.
    if (index < starts.size() && starts[index].type == type && starts[index].name == name)
        return starts[index].text;
    // Built before the slot is touched: if make throws, for instance on a type without a name, the
    // cache is unchanged.
    std::string text = make();
    if (index >= starts.size())
        starts.resize(index + 1);
    starts[index] = {type, std::string(name), std::move(text)};
    return starts[index].text;
}

std::string_view Writer::property_start(std::size_t index, std::string_view name, CMPIType type) {
    // The kept text stops before the '>', because CLASSORIGIN and EmbeddedObject may follow and
    // are not part of what the slot is matched on.
    return kept_start(property_starts_, index, name, type, [&] {
        const CMPIType base = base_of(type);
        std::string text = base == CMPI_ref           ? "<PROPERTY.REFERENCE NAME=\""
                           : (type & CMPI_ARRAY) != 0 ? "<PROPERTY.ARRAY NAME=\""
                                                      : "<PROPERTY NAME=\"";
        append_escaped(text, name, true);
        text += '"';
        if (base != CMPI_ref) {
            text += " TYPE=\"";
            // A property without a type still needs a TYPE attribute, so it is written as string.
            text += type == CMPI_null ? "string"sv : require_type_name(base);
            text += '"';
        }
        return text;
    });
}

std::string_view Writer::key_binding_start(std::size_t index, std::string_view name) {
    // The start of a key does not depend on its type, so CMPI_null serves as a constant and only
    // index and name decide.
    return kept_start(key_starts_, index, name, CMPI_null, [&] {
        std::string text = "<KEYBINDING NAME=\"";
        append_escaped(text, name, true);
        text += "\">";
        return text;
    });
}

void Writer::property(std::size_t index, std::string_view name, const CMPIData &d,
                      const char *origin) {
    const CMPIType base = base_of(d.type);
    const bool is_array = (d.type & CMPI_ARRAY) != 0;
    // Checked before anything of this property is written; property_start would otherwise produce
    // a PROPERTY.REFERENCE with an array inside.
    if (is_array && base == CMPI_ref)
        fail(CMPI_RC_ERR_INVALID_DATA_TYPE,
             "CIM-XML: property " + std::string(name) + " is an array of references");
    out_ += property_start(index, name, d.type);
    if (origin && opt_.include_class_origin)
        attribute("CLASSORIGIN", origin);
    // Tests the base type, so an array of instances is marked as well as a single one.
    if (base == CMPI_instance)
        out_ += " EmbeddedObject=\"instance\""sv;
    out_ += '>';
    write_value(d);
    // Must choose the element in the same order as property_start, reference first and then array,
    // or the tags would not match.
    out_ += base == CMPI_ref ? "</PROPERTY.REFERENCE>"sv
            : is_array       ? "</PROPERTY.ARRAY>"sv
                             : "</PROPERTY>"sv;
}

void Writer::instance(const CMPIInstance *inst) {
    // The class name comes from the instance's object path, and only class and keys are asked for
    // since INSTANCE shows no more.
    instance_body(inst, parts_of(path_of(inst), Parts::ClassAndKeys).cls);
    out_.flush();
}

void Writer::instance_body(const CMPIInstance *inst, std::string_view cls) {
    out_ += "<INSTANCE CLASSNAME=\""sv;
    out_ += escaped_class(cls);
    out_ += "\">"sv;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = inst->ft->getPropertyCount(inst, &st);
    for (CMPICount i = 0; i < n; ++i) {
        std::string_view name;
        const CMPIData d = entry_at(inst, i, native_instance_property_view, inst->ft->getPropertyAt,
                                    "CIM-XML: a property that cannot be read", name);
        // Filtered before property, so the origin of a property left out is not looked up. i still
        // counts skipped properties, which keeps each cache slot tied to the position in the
        // instance.
        if (!wanted(name))
            continue;
        property(i, name, d, opt_.include_class_origin ? origin_of(inst, name) : nullptr);
    }
    out_ += "</INSTANCE>"sv;
}

const char *Writer::origin_of(const CMPIInstance *inst, std::string_view name) {
    // A name seen in place is not terminated.
    name_.assign(name);
    return native_instance_property_origin(inst, name_.c_str());
}

// The instance's path is read once for its name and its class.
void Writer::named_instance(const CMPIInstance *inst) {
    const CMPIObjectPath *op = path_of(inst);
    const PathParts p = parts_of(op, Parts::ClassAndKeys);
    out_ += "<VALUE.NAMEDINSTANCE>"sv;
    instance_name(op, p);
    instance_body(inst, p.cls);
    out_ += "</VALUE.NAMEDINSTANCE>"sv;
    out_.flush();
}

void Writer::object_with_path(const CMPIInstance *inst) {
    const CMPIObjectPath *op = path_of(inst);
    // Unlike named_instance this needs every part, because INSTANCEPATH holds host and namespace
    // too.
    const PathParts p = parts_of(op);
    out_ += "<VALUE.OBJECTWITHPATH>"sv;
    instance_path(op, p);
    instance_body(inst, p.cls);
    out_ += "</VALUE.OBJECTWITHPATH>"sv;
    out_.flush();
}

void Writer::text_values(const std::optional<std::vector<std::string>> &v, bool is_array) {
    // No value differs from an empty one: without a value nothing is written, while an empty array
    // gives an empty VALUE.ARRAY.
    if (!v)
        return;
    if (is_array)
        open("VALUE.ARRAY");
    for (const std::string &s : *v) {
        out_ += "<VALUE>";
        append_escaped(out_, s, false);
        out_ += "</VALUE>";
        // A scalar has one VALUE, so any further strings are ignored.
        if (!is_array)
            break;
    }
    if (is_array)
        close("VALUE.ARRAY");
}

void Writer::qualifiers(const std::vector<CimQualifier> &qs) {
    if (!opt_.include_qualifiers)
        return;
    for (const CimQualifier &q : qs) {
        out_ += "<QUALIFIER";
        attribute("NAME", q.name);
        attribute("TYPE", require_type_name(q.type));
        // The flags are written only where they differ from the DSP0201 defaults: overridable and
        // to-subclass are true when absent, the other three false.
        if (q.propagated)
            attribute("PROPAGATED", "true");
        if (!q.overridable)
            attribute("OVERRIDABLE", "false");
        if (!q.to_subclass)
            attribute("TOSUBCLASS", "false");
        if (q.to_instance)
            attribute("TOINSTANCE", "true");
        if (q.translatable)
            attribute("TRANSLATABLE", "true");
        out_ += '>';
        text_values(q.value, q.is_array);
        close("QUALIFIER");
    }
}

void Writer::klass(const CimClass &c) {
    out_ += "<CLASS";
    attribute("NAME", c.name);
    if (!c.super_class.empty())
        attribute("SUPERCLASS", c.super_class);
    out_ += '>';
    qualifiers(c.qualifiers);
    for (const CimProperty &p : c.properties) {
        // The property list limits properties only; methods and the qualifiers of the class are
        // written whatever it holds.
        if (!wanted(p.name))
            continue;
        const bool ref = p.type == CMPI_ref;
        // The same pointer is used for the closing tag, so start and end cannot differ.
        const char *element = ref          ? "PROPERTY.REFERENCE"
                              : p.is_array ? "PROPERTY.ARRAY"
                                           : "PROPERTY";
        out_ += '<';
        out_ += element;
        attribute("NAME", p.name);
        // A reference names the class it points to, if known, instead of a TYPE, and gets no
        // default value below.
        if (ref) {
            if (!p.reference_class.empty())
                attribute("REFERENCECLASS", p.reference_class);
        } else {
            attribute("TYPE", require_type_name(p.type));
        }
        // Only an array declared with a fixed size has one to state.
        if (p.is_array && p.array_size)
            attribute("ARRAYSIZE", std::to_string(*p.array_size));
        if (opt_.include_class_origin && !p.class_origin.empty())
            attribute("CLASSORIGIN", p.class_origin);
        if (p.propagated)
            attribute("PROPAGATED", "true");
        if (!p.embedded_object.empty())
            attribute("EmbeddedObject", p.embedded_object);
        out_ += '>';
        qualifiers(p.qualifiers);
        if (!ref)
            text_values(p.default_value, p.is_array);
        close(element);
    }
    for (const CimMethod &m : c.methods) {
        out_ += "<METHOD";
        attribute("NAME", m.name);
        // A method without a return type gets no TYPE attribute rather than an invented one.
        if (m.type != CMPI_null)
            attribute("TYPE", require_type_name(m.type));
        if (opt_.include_class_origin && !m.class_origin.empty())
            attribute("CLASSORIGIN", m.class_origin);
        if (m.propagated)
            attribute("PROPAGATED", "true");
        out_ += '>';
        qualifiers(m.qualifiers);
        for (const CimParameter &p : m.parameters) {
            const bool ref = p.type == CMPI_ref;
            // Parameters, unlike properties, may be arrays of references, so there are four
            // element names instead of three.
            const char *element = ref ? (p.is_array ? "PARAMETER.REFARRAY" : "PARAMETER.REFERENCE")
                                      : (p.is_array ? "PARAMETER.ARRAY" : "PARAMETER");
            out_ += '<';
            out_ += element;
            attribute("NAME", p.name);
            if (ref) {
                if (!p.reference_class.empty())
                    attribute("REFERENCECLASS", p.reference_class);
            } else {
                attribute("TYPE", require_type_name(p.type));
            }
            if (p.is_array && p.array_size)
                attribute("ARRAYSIZE", std::to_string(*p.array_size));
            out_ += '>';
            qualifiers(p.qualifiers);
            close(element);
        }
        close("METHOD");
    }
    close("CLASS");
    out_.flush();
}

void Writer::param_value(std::string_view name, const CMPIData &d) {
    out_ += "<PARAMVALUE";
    attribute("NAME", name);
    if (d.type != CMPI_null) {
        // PARAMTYPE names the element type even for an array; that it is an array shows from the
        // VALUE.ARRAY or VALUE.REFARRAY inside.
        const CMPIType base = base_of(d.type);
        attribute("PARAMTYPE", require_type_name(base));
        if (base == CMPI_instance)
            attribute("EmbeddedObject", "instance");
    }
    out_ += '>';
    write_value(d);
    close("PARAMVALUE");
    out_.flush();
}

void Writer::return_value(const CMPIData &d) {
    out_ += "<RETURNVALUE";
    // Same rules as param_value, without a name. A null value that has a type still states it and
    // leaves the element empty; with CMPI_null the attribute is left out, as there is nothing to
    // name.
    if (d.type != CMPI_null) {
        const CMPIType base = base_of(d.type);
        attribute("PARAMTYPE", require_type_name(base));
        if (base == CMPI_instance)
            attribute("EmbeddedObject", "instance");
    }
    out_ += '>';
    write_value(d);
    close("RETURNVALUE");
    out_.flush();
}

}  // namespace xcu::cimxml::detail
