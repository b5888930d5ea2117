// Writing DSP0201 elements from CMPI objects of any implementation.
#include "internal.h"

#include "xcunative/objects.h"

namespace xcu::cimxml::detail {

namespace {

// Namespace and host only when the element written names them: each getter
// may make a string.
enum class Parts { ClassAndKeys, All };

PathParts parts_of(const CMPIObjectPath *op, Parts wanted = Parts::All) {
    if (op == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a reference without a path");
    CMPIStatus st{CMPI_RC_OK, nullptr};
    PathParts p;
    if (wanted == Parts::All)
        p.ns = text_of(op->ft->getNameSpace(op, &st));
    p.cls = text_of(op->ft->getClassName(op, &st));
    if (st.rc != CMPI_RC_OK)
        fail(st.rc, "CIM-XML: an object path that cannot be read");
    if (wanted == Parts::All)
        p.host = text_of(op->ft->getHostname(op, nullptr));
    p.keys = op->ft->getKeyCount(op, nullptr);
    return p;
}

const CMPIObjectPath *path_of(const CMPIInstance *inst) {
    if (inst == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a null instance");
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPIObjectPath *op = inst->ft->getObjectPath(inst, &st);
    if (op == nullptr)
        fail(st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED,
             "CIM-XML: an instance without an object path");
    return op;
}

CMPIType base_of(CMPIType t) { return static_cast<CMPIType>(t & ~CMPI_ARRAY); }

const char *require_type_name(CMPIType t) {
    const char *n = type_name(t);
    if (n == nullptr)
        fail(CMPI_RC_ERR_INVALID_DATA_TYPE,
             "CIM-XML: type " + std::to_string(t) + " cannot be written");
    return n;
}

}  // namespace

void Writer::open(std::string_view element) {
    out_ += '<';
    out_ += element;
    out_ += '>';
}

void Writer::open_with(std::string_view element, std::string_view name, std::string_view value) {
    out_ += '<';
    out_ += element;
    attribute(name, value);
    out_ += '>';
}

void Writer::close(std::string_view element) {
    out_ += "</";
    out_ += element;
    out_ += '>';
}

void Writer::attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    append_escaped(out_, value, true);
    out_ += '"';
}

void Writer::fixed_attribute(std::string_view opening, std::string_view value) {
    out_ += opening;
    out_ += value;
    out_ += '"';
}

bool Writer::wanted(std::string_view name) const {
    if (opt_.property_list == nullptr)
        return true;
    for (const char *const *p = opt_.property_list; *p; ++p)
        if (same_name(*p, name))
            return true;
    return false;
}

// One VALUE of a non-array value (instances embedded, references apart).
void Writer::value_element(const CMPIData &d) {
    if (d.type == CMPI_instance) {
        embedded_instance(d.value.inst);
        return;
    }
    out_ += "<VALUE>";
    append_simple_text(out_, d);
    out_ += "</VALUE>";
}

void Writer::embedded_instance(const CMPIInstance *inst) {
    std::string xml;
    Writer inner(xml, opt_);
    inner.instance(inst);
    out_ += "<VALUE>";
    append_escaped(out_, xml, false);
    out_ += "</VALUE>";
}

void Writer::value(const CMPIData &d) {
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
    if (a == nullptr)
        return;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = a->ft->getSize(a, &st);
    const bool refs = base_of(d.type) == CMPI_ref;
    const char *element = refs ? "VALUE.REFARRAY" : "VALUE.ARRAY";
    open(element);
    for (CMPICount i = 0; i < n; ++i) {
        const CMPIData e = a->ft->getElementAt(a, i, &st);
        if (st.rc != CMPI_RC_OK)
            fail(st.rc, "CIM-XML: an array element that cannot be read");
        if (e.state & CMPI_nullValue)
            out_ += "<VALUE.NULL/>";
        else if (refs)
            reference(e.value.ref);
        else
            value_element(e);
    }
    close(element);
}

void Writer::key_binding(std::string_view name, const CMPIData &d, bool bare) {
    if (!bare)
        open_with("KEYBINDING", "NAME", name);
    if (d.type == CMPI_ref && !(d.state & CMPI_nullValue)) {
        reference(d.value.ref);
    } else {
        const char *value_type = "string";
        if (d.type == CMPI_boolean)
            value_type = "boolean";
        else if ((d.type & (CMPI_UINT | CMPI_SINT | CMPI_REAL)) &&
                 !(d.type & (CMPI_ENC | CMPI_ARRAY)))
            value_type = "numeric";
        fixed_attribute("<KEYVALUE VALUETYPE=\"", value_type);
        out_ += '>';
        if (!(d.state & CMPI_nullValue))
            append_simple_text(out_, d);
        out_ += "</KEYVALUE>";
    }
    if (!bare)
        close("KEYBINDING");
}

void Writer::instance_name(const CMPIObjectPath *op) {
    instance_name(op, parts_of(op, Parts::ClassAndKeys));
}

void Writer::instance_name(const CMPIObjectPath *op, const PathParts &p) {
    open_with("INSTANCENAME", "CLASSNAME", p.cls);
    for (CMPICount i = 0; i < p.keys; ++i) {
        CMPIString *name = nullptr;
        CMPIStatus st{CMPI_RC_OK, nullptr};
        const CMPIData d = op->ft->getKeyAt(op, i, &name, &st);
        if (st.rc != CMPI_RC_OK || name == nullptr)
            fail(CMPI_RC_ERR_FAILED, "CIM-XML: a key that cannot be read");
        key_binding(text_of(name), d, p.keys == 1 && text_of(name) == kUnnamedKey);
    }
    close("INSTANCENAME");
}

void Writer::local_namespace_path(std::string_view ns) {
    open("LOCALNAMESPACEPATH");
    std::size_t start = 0;
    while (start <= ns.size()) {
        std::size_t end = ns.find('/', start);
        if (end == std::string_view::npos)
            end = ns.size();
        if (end > start) {
            out_ += "<NAMESPACE";
            attribute("NAME", ns.substr(start, end - start));
            out_ += "/>";
        }
        start = end + 1;
    }
    close("LOCALNAMESPACEPATH");
}

void Writer::instance_path(const CMPIObjectPath *op) { instance_path(op, parts_of(op)); }

void Writer::instance_path(const CMPIObjectPath *op, const PathParts &p) {
    open("INSTANCEPATH");
    open("NAMESPACEPATH");
    open("HOST");
    append_escaped(out_, p.host.empty() ? std::string_view(opt_.host) : p.host, false);
    close("HOST");
    local_namespace_path(p.ns);
    close("NAMESPACEPATH");
    instance_name(op, p);
    close("INSTANCEPATH");
}

void Writer::local_instance_path(const CMPIObjectPath *op) {
    open("LOCALINSTANCEPATH");
    local_namespace_path(parts_of(op).ns);
    instance_name(op);
    close("LOCALINSTANCEPATH");
}

void Writer::local_class_path(const CMPIObjectPath *op) {
    const PathParts p = parts_of(op);
    open("LOCALCLASSPATH");
    local_namespace_path(p.ns);
    class_name(p.cls);
    close("LOCALCLASSPATH");
}

void Writer::class_name(std::string_view name) {
    out_ += "<CLASSNAME";
    attribute("NAME", name);
    out_ += "/>";
}

void Writer::reference(const CMPIObjectPath *op) {
    const PathParts p = parts_of(op);
    open("VALUE.REFERENCE");
    if (!p.host.empty() && !p.ns.empty())
        instance_path(op);
    else if (!p.ns.empty())
        local_instance_path(op);
    else
        instance_name(op);
    close("VALUE.REFERENCE");
}

void Writer::property(std::string_view name, const CMPIData &d, const char *origin) {
    const bool null = (d.state & CMPI_nullValue) != 0;
    const CMPIType base = base_of(d.type);
    const bool is_array = (d.type & CMPI_ARRAY) != 0;
    const std::string_view element = is_array           ? "PROPERTY.ARRAY"
                                     : base == CMPI_ref ? "PROPERTY.REFERENCE"
                                                        : "PROPERTY";
    if (is_array && base == CMPI_ref)
        fail(CMPI_RC_ERR_INVALID_DATA_TYPE,
             "CIM-XML: property " + std::string(name) + " is an array of references");
    out_ += '<';
    out_ += element;
    attribute("NAME", name);
    if (base != CMPI_ref)
        fixed_attribute(" TYPE=\"", d.type == CMPI_null ? "string" : require_type_name(base));
    if (origin && opt_.include_class_origin)
        attribute("CLASSORIGIN", origin);
    if (base == CMPI_instance)
        out_ += " EmbeddedObject=\"instance\"";
    out_ += '>';
    if (!null)
        value(d);
    close(element);
}

void Writer::instance(const CMPIInstance *inst) {
    instance_body(inst, parts_of(path_of(inst), Parts::ClassAndKeys).cls);
}

void Writer::instance_body(const CMPIInstance *inst, std::string_view cls) {
    open_with("INSTANCE", "CLASSNAME", cls);
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = inst->ft->getPropertyCount(inst, &st);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        const CMPIData d = inst->ft->getPropertyAt(inst, i, &name, &st);
        if (st.rc != CMPI_RC_OK || name == nullptr)
            fail(CMPI_RC_ERR_FAILED, "CIM-XML: a property that cannot be read");
        const std::string_view pname = text_of(name);
        if (!wanted(pname))
            continue;
        // A CMPIString's text is terminated: pname serves as a C string.
        property(pname, d,
                 opt_.include_class_origin ? native_instance_property_origin(inst, pname.data())
                                           : nullptr);
    }
    close("INSTANCE");
}

// The instance's path is read once for its name and its class.
void Writer::named_instance(const CMPIInstance *inst) {
    const CMPIObjectPath *op = path_of(inst);
    const PathParts p = parts_of(op, Parts::ClassAndKeys);
    open("VALUE.NAMEDINSTANCE");
    instance_name(op, p);
    instance_body(inst, p.cls);
    close("VALUE.NAMEDINSTANCE");
}

void Writer::object_with_path(const CMPIInstance *inst) {
    const CMPIObjectPath *op = path_of(inst);
    const PathParts p = parts_of(op);
    open("VALUE.OBJECTWITHPATH");
    instance_path(op, p);
    instance_body(inst, p.cls);
    close("VALUE.OBJECTWITHPATH");
}

void Writer::text_values(const std::optional<std::vector<std::string>> &v, bool is_array) {
    if (!v)
        return;
    if (is_array)
        open("VALUE.ARRAY");
    for (const std::string &s : *v) {
        out_ += "<VALUE>";
        append_escaped(out_, s, false);
        out_ += "</VALUE>";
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
        if (!wanted(p.name))
            continue;
        const bool ref = p.type == CMPI_ref;
        const char *element = ref          ? "PROPERTY.REFERENCE"
                              : p.is_array ? "PROPERTY.ARRAY"
                                           : "PROPERTY";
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
}

void Writer::param_value(std::string_view name, const CMPIData &d) {
    out_ += "<PARAMVALUE";
    attribute("NAME", name);
    if (d.type != CMPI_null) {
        const CMPIType base = base_of(d.type);
        attribute("PARAMTYPE", require_type_name(base));
        if (base == CMPI_instance)
            attribute("EmbeddedObject", "instance");
    }
    out_ += '>';
    value(d);
    close("PARAMVALUE");
}

void Writer::return_value(const CMPIData &d) {
    out_ += "<RETURNVALUE";
    if (d.type != CMPI_null) {
        const CMPIType base = base_of(d.type);
        attribute("PARAMTYPE", require_type_name(base));
        if (base == CMPI_instance)
            attribute("EmbeddedObject", "instance");
    }
    out_ += '>';
    value(d);
    close("RETURNVALUE");
}

}  // namespace xcu::cimxml::detail
