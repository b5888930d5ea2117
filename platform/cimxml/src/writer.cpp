// Writing DSP0201 elements from CMPI objects of any implementation.
#include "internal.hpp"

#include "xcunative.h"

namespace xcucimxml::detail {

namespace {

struct PathParts {
    std::string_view ns, host, cls;
    CMPICount keys = 0;
};

PathParts partsOf(const CMPIObjectPath *op) {
    if (op == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a reference without a path");
    CMPIStatus st{CMPI_RC_OK, nullptr};
    PathParts p;
    p.ns = text_of(op->ft->getNameSpace(op, &st));
    p.cls = text_of(op->ft->getClassName(op, &st));
    if (st.rc != CMPI_RC_OK)
        fail(st.rc, "CIM-XML: an object path that cannot be read");
    p.host = text_of(op->ft->getHostname(op, nullptr));
    p.keys = op->ft->getKeyCount(op, nullptr);
    return p;
}

const CMPIObjectPath *pathOf(const CMPIInstance *inst) {
    if (inst == nullptr)
        fail(CMPI_RC_ERR_INVALID_PARAMETER, "CIM-XML: a null instance");
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPIObjectPath *op = inst->ft->getObjectPath(inst, &st);
    if (op == nullptr)
        fail(st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED,
             "CIM-XML: an instance without an object path");
    return op;
}

CMPIType baseOf(CMPIType t) { return static_cast<CMPIType>(t & ~CMPI_ARRAY); }

const char *requireTypeName(CMPIType t) {
    const char *n = typeName(t);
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

void Writer::openWith(std::string_view element, std::string_view name, std::string_view value) {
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
    appendEscaped(out_, value, true);
    out_ += '"';
}

bool Writer::wanted(std::string_view name) const {
    if (opt_.propertyList == nullptr)
        return true;
    for (const char *const *p = opt_.propertyList; *p; ++p)
        if (sameName(*p, name))
            return true;
    return false;
}

std::string Writer::host(const CMPIObjectPath *op) const {
    const std::string_view h = partsOf(op).host;
    return h.empty() ? opt_.host : std::string(h);
}

// One VALUE of a non-array value (instances embedded, references apart).
void Writer::valueElement(const CMPIData &d) {
    if (d.type == CMPI_instance) {
        embeddedInstance(d.value.inst);
        return;
    }
    out_ += "<VALUE>";
    appendSimpleText(out_, d);
    out_ += "</VALUE>";
}

void Writer::embeddedInstance(const CMPIInstance *inst) {
    std::string xml;
    Writer inner(xml, opt_);
    inner.instance(inst);
    out_ += "<VALUE>";
    appendEscaped(out_, xml, false);
    out_ += "</VALUE>";
}

void Writer::value(const CMPIData &d) {
    if (d.state & CMPI_nullValue)
        return;
    if (!(d.type & CMPI_ARRAY)) {
        if (d.type == CMPI_ref)
            reference(d.value.ref);
        else
            valueElement(d);
        return;
    }
    const CMPIArray *a = d.value.array;
    if (a == nullptr)
        return;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    const CMPICount n = a->ft->getSize(a, &st);
    const bool refs = baseOf(d.type) == CMPI_ref;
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
            valueElement(e);
    }
    close(element);
}

void Writer::keyBinding(std::string_view name, const CMPIData &d, bool bare) {
    if (!bare)
        openWith("KEYBINDING", "NAME", name);
    if (d.type == CMPI_ref && !(d.state & CMPI_nullValue)) {
        reference(d.value.ref);
    } else {
        const char *valueType = "string";
        if (d.type == CMPI_boolean)
            valueType = "boolean";
        else if ((d.type & (CMPI_UINT | CMPI_SINT | CMPI_REAL)) &&
                 !(d.type & (CMPI_ENC | CMPI_ARRAY)))
            valueType = "numeric";
        out_ += "<KEYVALUE";
        attribute("VALUETYPE", valueType);
        out_ += '>';
        if (!(d.state & CMPI_nullValue))
            appendSimpleText(out_, d);
        out_ += "</KEYVALUE>";
    }
    if (!bare)
        close("KEYBINDING");
}

void Writer::instanceName(const CMPIObjectPath *op) {
    const PathParts p = partsOf(op);
    openWith("INSTANCENAME", "CLASSNAME", p.cls);
    for (CMPICount i = 0; i < p.keys; ++i) {
        CMPIString *name = nullptr;
        CMPIStatus st{CMPI_RC_OK, nullptr};
        const CMPIData d = op->ft->getKeyAt(op, i, &name, &st);
        if (st.rc != CMPI_RC_OK || name == nullptr)
            fail(CMPI_RC_ERR_FAILED, "CIM-XML: a key that cannot be read");
        keyBinding(text_of(name), d, p.keys == 1 && text_of(name) == kUnnamedKey);
    }
    close("INSTANCENAME");
}

void Writer::localNamespacePath(std::string_view ns) {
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

void Writer::instancePath(const CMPIObjectPath *op) {
    open("INSTANCEPATH");
    open("NAMESPACEPATH");
    open("HOST");
    appendEscaped(out_, host(op), false);
    close("HOST");
    localNamespacePath(partsOf(op).ns);
    close("NAMESPACEPATH");
    instanceName(op);
    close("INSTANCEPATH");
}

void Writer::localInstancePath(const CMPIObjectPath *op) {
    open("LOCALINSTANCEPATH");
    localNamespacePath(partsOf(op).ns);
    instanceName(op);
    close("LOCALINSTANCEPATH");
}

void Writer::localClassPath(const CMPIObjectPath *op) {
    const PathParts p = partsOf(op);
    open("LOCALCLASSPATH");
    localNamespacePath(p.ns);
    className(p.cls);
    close("LOCALCLASSPATH");
}

void Writer::className(std::string_view name) {
    out_ += "<CLASSNAME";
    attribute("NAME", name);
    out_ += "/>";
}

void Writer::reference(const CMPIObjectPath *op) {
    const PathParts p = partsOf(op);
    open("VALUE.REFERENCE");
    if (!p.host.empty() && !p.ns.empty())
        instancePath(op);
    else if (!p.ns.empty())
        localInstancePath(op);
    else
        instanceName(op);
    close("VALUE.REFERENCE");
}

void Writer::property(std::string_view name, const CMPIData &d, const char *origin) {
    const bool null = (d.state & CMPI_nullValue) != 0;
    const CMPIType base = baseOf(d.type);
    const bool isArray = (d.type & CMPI_ARRAY) != 0;
    const char *element = isArray            ? "PROPERTY.ARRAY"
                          : base == CMPI_ref ? "PROPERTY.REFERENCE"
                                             : "PROPERTY";
    if (isArray && base == CMPI_ref)
        fail(CMPI_RC_ERR_INVALID_DATA_TYPE,
             "CIM-XML: property " + std::string(name) + " is an array of references");
    out_ += '<';
    out_ += element;
    attribute("NAME", name);
    if (base != CMPI_ref)
        attribute("TYPE", d.type == CMPI_null ? "string" : requireTypeName(base));
    if (origin && opt_.includeClassOrigin)
        attribute("CLASSORIGIN", origin);
    if (base == CMPI_instance)
        attribute("EmbeddedObject", "instance");
    out_ += '>';
    if (!null)
        value(d);
    close(element);
}

void Writer::instance(const CMPIInstance *inst) {
    const PathParts p = partsOf(pathOf(inst));
    openWith("INSTANCE", "CLASSNAME", p.cls);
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
        const std::string nameCopy(pname);
        property(nameCopy, d, native_instance_property_origin(inst, nameCopy.c_str()));
    }
    close("INSTANCE");
}

void Writer::namedInstance(const CMPIInstance *inst) {
    open("VALUE.NAMEDINSTANCE");
    instanceName(pathOf(inst));
    instance(inst);
    close("VALUE.NAMEDINSTANCE");
}

void Writer::objectWithPath(const CMPIInstance *inst) {
    open("VALUE.OBJECTWITHPATH");
    instancePath(pathOf(inst));
    instance(inst);
    close("VALUE.OBJECTWITHPATH");
}

void Writer::textValues(const std::optional<std::vector<std::string>> &v, bool isArray) {
    if (!v)
        return;
    if (isArray)
        open("VALUE.ARRAY");
    for (const std::string &s : *v) {
        out_ += "<VALUE>";
        appendEscaped(out_, s, false);
        out_ += "</VALUE>";
        if (!isArray)
            break;
    }
    if (isArray)
        close("VALUE.ARRAY");
}

void Writer::qualifiers(const std::vector<CimQualifier> &qs) {
    if (!opt_.includeQualifiers)
        return;
    for (const CimQualifier &q : qs) {
        out_ += "<QUALIFIER";
        attribute("NAME", q.name);
        attribute("TYPE", requireTypeName(q.type));
        if (q.propagated)
            attribute("PROPAGATED", "true");
        if (!q.overridable)
            attribute("OVERRIDABLE", "false");
        if (!q.toSubclass)
            attribute("TOSUBCLASS", "false");
        if (q.toInstance)
            attribute("TOINSTANCE", "true");
        if (q.translatable)
            attribute("TRANSLATABLE", "true");
        out_ += '>';
        textValues(q.value, q.isArray);
        close("QUALIFIER");
    }
}

void Writer::klass(const CimClass &c) {
    out_ += "<CLASS";
    attribute("NAME", c.name);
    if (!c.superClass.empty())
        attribute("SUPERCLASS", c.superClass);
    out_ += '>';
    qualifiers(c.qualifiers);
    for (const CimProperty &p : c.properties) {
        if (!wanted(p.name))
            continue;
        const bool ref = p.type == CMPI_ref;
        const char *element = ref         ? "PROPERTY.REFERENCE"
                              : p.isArray ? "PROPERTY.ARRAY"
                                          : "PROPERTY";
        out_ += '<';
        out_ += element;
        attribute("NAME", p.name);
        if (ref) {
            if (!p.referenceClass.empty())
                attribute("REFERENCECLASS", p.referenceClass);
        } else {
            attribute("TYPE", requireTypeName(p.type));
        }
        if (p.isArray && p.arraySize)
            attribute("ARRAYSIZE", std::to_string(*p.arraySize));
        if (opt_.includeClassOrigin && !p.classOrigin.empty())
            attribute("CLASSORIGIN", p.classOrigin);
        if (p.propagated)
            attribute("PROPAGATED", "true");
        if (!p.embeddedObject.empty())
            attribute("EmbeddedObject", p.embeddedObject);
        out_ += '>';
        qualifiers(p.qualifiers);
        if (!ref)
            textValues(p.defaultValue, p.isArray);
        close(element);
    }
    for (const CimMethod &m : c.methods) {
        out_ += "<METHOD";
        attribute("NAME", m.name);
        if (m.type != CMPI_null)
            attribute("TYPE", requireTypeName(m.type));
        if (opt_.includeClassOrigin && !m.classOrigin.empty())
            attribute("CLASSORIGIN", m.classOrigin);
        if (m.propagated)
            attribute("PROPAGATED", "true");
        out_ += '>';
        qualifiers(m.qualifiers);
        for (const CimParameter &p : m.parameters) {
            const bool ref = p.type == CMPI_ref;
            const char *element = ref ? (p.isArray ? "PARAMETER.REFARRAY" : "PARAMETER.REFERENCE")
                                      : (p.isArray ? "PARAMETER.ARRAY" : "PARAMETER");
            out_ += '<';
            out_ += element;
            attribute("NAME", p.name);
            if (ref) {
                if (!p.referenceClass.empty())
                    attribute("REFERENCECLASS", p.referenceClass);
            } else {
                attribute("TYPE", requireTypeName(p.type));
            }
            if (p.isArray && p.arraySize)
                attribute("ARRAYSIZE", std::to_string(*p.arraySize));
            out_ += '>';
            qualifiers(p.qualifiers);
            close(element);
        }
        close("METHOD");
    }
    close("CLASS");
}

void Writer::paramValue(std::string_view name, const CMPIData &d) {
    out_ += "<PARAMVALUE";
    attribute("NAME", name);
    if (d.type != CMPI_null) {
        const CMPIType base = baseOf(d.type);
        attribute("PARAMTYPE", requireTypeName(base));
        if (base == CMPI_instance)
            attribute("EmbeddedObject", "instance");
    }
    out_ += '>';
    value(d);
    close("PARAMVALUE");
}

void Writer::returnValue(const CMPIData &d) {
    out_ += "<RETURNVALUE";
    if (d.type != CMPI_null) {
        const CMPIType base = baseOf(d.type);
        attribute("PARAMTYPE", requireTypeName(base));
        if (base == CMPI_instance)
            attribute("EmbeddedObject", "instance");
    }
    out_ += '>';
    value(d);
    close("RETURNVALUE");
}

}  // namespace xcucimxml::detail
