/*
 * Writes a CIM-XML request straight into one string, without building a document tree. The Request
 * constructor opens the envelope and the call element, each parameter method appends at most one
 * element, and finish closes what the constructor opened, so parameters appear in call order and
 * finish comes last. Values pass through simpleValue and arrayValue, which recurse through
 * writeReference and writeInstance for references and embedded instances. A Failure can leave a
 * half-written element in the string, which must then be dropped.
 */
#include "request_writer.hpp"

#include "failure.hpp"
#include "owned.hpp"

#include <xcunative.h>

#include <cstdlib>
#include <memory>

namespace cimclient {

namespace {

struct FreeChars {
    void operator()(char *p) const noexcept { std::free(p); }
};

// Reads the string's handle directly as its characters; a null string or handle gives empty text.
const char *text(const CMPIString *s) { return s && s->hdl ? static_cast<const char *>(s->hdl) : ""; }

void attr(std::string &out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    escapeInto(out, value);
    out += '"';
}

// Text of a simple value or date-time as sent.
std::string valueText(const CMPIData &d) {
    CMPIType t = d.type;
    if (t == CMPI_string)
        return text(d.value.string);
    if (t == CMPI_chars)
        return d.value.chars ? d.value.chars : "";
    // The converter's buffer is owned here and freed once it has been copied into the result. A
    // null buffer is reported as a type that cannot be sent.
    std::unique_ptr<char, FreeChars> s(native_value_to_chars(t, &d.value));
    if (!s)
        throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "A value of type " + std::to_string(t) + " cannot be sent");
    return s.get();
}

bool isNull(const CMPIData &d) { return (d.state & CMPI_nullValue) != 0; }

void localNamespacePath(std::string &out, std::string_view ns) {
    out += "<LOCALNAMESPACEPATH>";
    size_t start = 0;
    // Empty segments are skipped, so leading, trailing and doubled slashes do no harm. For
    // root/cimv2 the first pass writes root and sets start to 5; the second finds no slash, writes
    // cimv2 and sets start to 11, past the size of 10, which ends the loop.
    while (start <= ns.size()) {
        size_t slash = ns.find('/', start);
        if (slash == std::string_view::npos)
            slash = ns.size();
        if (slash > start) {
            out += "<NAMESPACE";
            attr(out, "NAME", ns.substr(start, slash - start));
            out += "/>";
        }
        start = slash + 1;
    }
    out += "</LOCALNAMESPACEPATH>";
}

std::string hostOf(const CMPIObjectPath *op) {
    CMPIStatus st{};
    CMPIString *h = op->ft->getHostname(op, &st);
    return st.rc == CMPI_RC_OK ? text(h) : "";
}

CMPICount keyCount(const CMPIObjectPath *op) { return op->ft->getKeyCount(op, nullptr); }

void className(std::string &out, std::string_view cls) {
    out += "<CLASSNAME";
    attr(out, "NAME", cls);
    out += "/>";
}

void simpleValue(std::string &out, const CMPIData &d);

void instanceText(std::string &out, const CMPIInstance *inst) {
    // The instance is written in full and then escaped as text, so every quote in it becomes
    // &quot;. An instance embedded deeper is escaped once more for each level. The empty class
    // name makes writeInstance take the name from the instance's own path.
    std::string xml;
    writeInstance(xml, inst, "");
    out += "<VALUE>";
    escapeInto(out, xml);
    out += "</VALUE>";
}

void simpleValue(std::string &out, const CMPIData &d) {
    if (isNull(d)) {
        // Only array elements arrive here as null, since the other callers test first and leave
        // the value out.
        out += "<VALUE.NULL/>";
    } else if (d.type == CMPI_instance) {
        instanceText(out, d.value.inst);
    } else if (d.type == CMPI_ref) {
        writeReference(out, d.value.ref);
    } else {
        out += "<VALUE>";
        escapeInto(out, valueText(d));
        out += "</VALUE>";
    }
}

// VALUE.ARRAY, or VALUE.REFARRAY for references.
void arrayValue(std::string &out, const CMPIArray *ar) {
    const CMPIType elem = ar->ft->getSimpleType(ar, nullptr);
    const bool refs = elem == CMPI_ref;
    out += refs ? "<VALUE.REFARRAY>" : "<VALUE.ARRAY>";
    const CMPICount n = ar->ft->getSize(ar, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIData e = ar->ft->getElementAt(ar, i, nullptr);
        // Elements are written by the array's element type, whatever type each one reports, so
        // they match the wrapper chosen above.
        e.type = elem;
        simpleValue(out, e);
    }
    out += refs ? "</VALUE.REFARRAY>" : "</VALUE.ARRAY>";
}

// TYPE or PARAMTYPE (and EmbeddedObject) of a value of type t.
void typeAttrs(std::string &out, std::string_view attrName, CMPIType t) {
    // The attribute names the element type, so the array bit is dropped: CMPI_uint8A gives uint8.
    // A type without a name gets no attribute here; refusing such a value is left to the callers.
    const CMPIType base = static_cast<CMPIType>(t & ~CMPI_ARRAY);
    if (base == CMPI_instance) {
        attr(out, attrName, "string");
        attr(out, "EmbeddedObject", "instance");
    } else if (!typeName(base).empty()) {
        attr(out, attrName, typeName(base));
    }
}

void property(std::string &out, std::string_view name, const CMPIData &d) {
    const bool array = (d.type & CMPI_ARRAY) != 0;
    const CMPIType base = static_cast<CMPIType>(d.type & ~CMPI_ARRAY);
    if (d.type == CMPI_null)
        return;  // a null without a type cannot be written
    if (base == CMPI_ref) {
        if (array)
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER,
                          "Property " + std::string(name) + ": CIM-XML has no reference array properties");
        out += "<PROPERTY.REFERENCE";
        attr(out, "NAME", name);
        out += '>';
        if (!isNull(d))
            writeReference(out, d.value.ref);
        out += "</PROPERTY.REFERENCE>";
        return;
    }
    // Unlike a method argument, a property whose type has no name is refused even when its value
    // is null.
    if (typeName(base).empty() && base != CMPI_instance)
        throw Failure(CMPI_RC_ERR_INVALID_PARAMETER,
                      "Property " + std::string(name) + ": type " + std::to_string(d.type) + " cannot be sent");
    out += array ? "<PROPERTY.ARRAY" : "<PROPERTY";
    attr(out, "NAME", name);
    typeAttrs(out, "TYPE", d.type);
    out += '>';
    // A null property keeps its name and type but gets no child element, which is how CIM-XML
    // expresses null.
    if (!isNull(d)) {
        if (array)
            arrayValue(out, d.value.array);
        else
            simpleValue(out, d);
    }
    out += array ? "</PROPERTY.ARRAY>" : "</PROPERTY>";
}

void keyBinding(std::string &out, std::string_view name, const CMPIData &d) {
    if (isNull(d))
        return;
    out += "<KEYBINDING";
    attr(out, "NAME", name);
    out += '>';
    if (d.type == CMPI_ref) {
        writeReference(out, d.value.ref);
    } else {
        out += "<KEYVALUE";
        // Whatever is neither boolean nor a plain number, such as a string or date-time, is
        // declared as string.
        const char *vt = "string";
        if (d.type == CMPI_boolean)
            vt = "boolean";
        else if ((d.type & (CMPI_INTEGER | CMPI_REAL)) && !(d.type & (CMPI_ENC | CMPI_ARRAY)))
            vt = "numeric";
        attr(out, "VALUETYPE", vt);
        out += '>';
        escapeInto(out, valueText(d));
        out += "</KEYVALUE>";
    }
    out += "</KEYBINDING>";
}

// A CMPIData in the form the CMPI setters take (chars pointer itself, copies).
Owned<CMPIArgs> holdValue(const CMPIValue *value, CMPIType type, CMPIData &out) {
    // The argument list does the conversion: the value goes in under a dummy name and is read back
    // as CMPIData. What out refers to may belong to box, so the caller must keep the returned box
    // while using out.
    Owned<CMPIArgs> box = own(native_new_CMPIArgs(nullptr));
    CMPIStatus st = box->ft->addArg(box.get(), "v", value, type);
    if (st.rc != CMPI_RC_OK)
        throw Failure(st.rc == CMPI_RC_ERROR_SYSTEM ? st.rc : CMPI_RC_ERR_INVALID_PARAMETER,
                      "A value of type " + std::to_string(type) + " cannot be sent");
    out = box->ft->getArg(box.get(), "v", nullptr);
    return box;
}

}  // namespace

// Array types fall to the empty default, so callers strip CMPI_ARRAY first. Instances have no name
// here either and are tested for separately, because they travel as strings marked with
// EmbeddedObject.
std::string_view typeName(CMPIType type) {
    switch (type) {
    case CMPI_boolean: return "boolean";
    case CMPI_char16: return "char16";
    case CMPI_real32: return "real32";
    case CMPI_real64: return "real64";
    case CMPI_uint8: return "uint8";
    case CMPI_uint16: return "uint16";
    case CMPI_uint32: return "uint32";
    case CMPI_uint64: return "uint64";
    case CMPI_sint8: return "sint8";
    case CMPI_sint16: return "sint16";
    case CMPI_sint32: return "sint32";
    case CMPI_sint64: return "sint64";
    case CMPI_string:
    case CMPI_chars: return "string";
    case CMPI_dateTime: return "datetime";
    case CMPI_ref: return "reference";
    default: return {};
    }
}

void escapeInto(std::string &out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Tab, line feed and carriage return go out as character references, because an XML parser
        // would otherwise turn them into spaces in attribute values and normalise carriage returns
        // in text.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            // The cast matters where char is signed: the UTF-8 byte 0xC3 would then be -61, less
            // than 0x20, and be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20)
                throw Failure(CMPI_RC_ERR_INVALID_PARAMETER, "Text holds a control character that XML cannot carry");
            out += c;
        }
    }
}

std::string pathNamespace(const CMPIObjectPath *op) {
    return op ? text(op->ft->getNameSpace(op, nullptr)) : "";
}

std::string pathClassName(const CMPIObjectPath *op) {
    return op ? text(op->ft->getClassName(op, nullptr)) : "";
}

std::string pathHeaderText(const CMPIObjectPath *op) {
    std::string s = pathNamespace(op);
    if (!s.empty())
        s += ':';
    s += pathClassName(op);
    const CMPICount n = keyCount(op);
    bool first = true;
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name, nullptr);
        if (isNull(d))
            continue;
        // The separator is chosen only after the null test, so the keys K="x", a null one and N=5
        // give .K="x",N=5.
        s += first ? '.' : ',';
        first = false;
        s += text(name);
        s += '=';
        if (d.type == CMPI_ref) {
            s += '"' + pathHeaderText(d.value.ref) + '"';
        } else if ((d.type & (CMPI_INTEGER | CMPI_REAL)) && !(d.type & CMPI_ENC)) {
            s += valueText(d);
        } else {
            s += '"' + valueText(d) + '"';
        }
    }
    return s;
}

// keyBinding drops null keys, so a path without usable keys yields an element with no bindings.
void writeInstanceName(std::string &out, const CMPIObjectPath *op) {
    out += "<INSTANCENAME";
    attr(out, "CLASSNAME", pathClassName(op));
    out += '>';
    const CMPICount n = keyCount(op);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name, nullptr);
        keyBinding(out, text(name), d);
    }
    out += "</INSTANCENAME>";
}

void writeReference(std::string &out, const CMPIObjectPath *op) {
    const std::string host = hostOf(op);
    const std::string ns = pathNamespace(op);
    // A path without keys counts as a class path. Host and namespace together give INSTANCEPATH or
    // CLASSPATH, a namespace alone gives the LOCAL form of either, and without a namespace only
    // the bare name is written and any host is dropped.
    const bool instance = keyCount(op) > 0;
    out += "<VALUE.REFERENCE>";
    if (!host.empty() && !ns.empty()) {
        out += instance ? "<INSTANCEPATH><NAMESPACEPATH><HOST>" : "<CLASSPATH><NAMESPACEPATH><HOST>";
        escapeInto(out, host);
        out += "</HOST>";
        localNamespacePath(out, ns);
        out += "</NAMESPACEPATH>";
    } else if (!ns.empty()) {
        out += instance ? "<LOCALINSTANCEPATH>" : "<LOCALCLASSPATH>";
        localNamespacePath(out, ns);
    }
    if (instance)
        writeInstanceName(out, op);
    else
        className(out, pathClassName(op));
    // These tests must mirror the opening ones above, or the start and end tags no longer match.
    if (!host.empty() && !ns.empty())
        out += instance ? "</INSTANCEPATH>" : "</CLASSPATH>";
    else if (!ns.empty())
        out += instance ? "</LOCALINSTANCEPATH>" : "</LOCALCLASSPATH>";
    out += "</VALUE.REFERENCE>";
}

void writeInstance(std::string &out, const CMPIInstance *inst, std::string_view cls) {
    std::string name(cls);
    // A class name from the caller wins over the one in the instance's path, which serves only as
    // the fallback.
    if (name.empty())
        name = pathClassName(inst->ft->getObjectPath(inst, nullptr));
    out += "<INSTANCE";
    attr(out, "CLASSNAME", name);
    out += '>';
    const CMPICount n = inst->ft->getPropertyCount(inst, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *pname = nullptr;
        CMPIData d = inst->ft->getPropertyAt(inst, i, &pname, nullptr);
        property(out, text(pname), d);
    }
    out += "</INSTANCE>";
}

// Leaves the call element and the envelope around it open; intrinsic_ records which end tag finish
// has to write.
Request::Request(std::string_view operation, std::string_view ns) : intrinsic_(true) {
    out_ = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"4711\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
           "<IMETHODCALL";
    attr(out_, "NAME", operation);
    out_ += '>';
    localNamespacePath(out_, ns);
}

Request::Request(std::string_view method, const CMPIObjectPath *op) : intrinsic_(false) {
    out_ = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
           "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"4711\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
           "<METHODCALL";
    attr(out_, "NAME", method);
    out_ += '>';
    // The keys decide whether the method is called on an instance or on the class itself, so a
    // path without keys addresses the class. op must not be null.
    if (keyCount(op) > 0) {
        out_ += "<LOCALINSTANCEPATH>";
        localNamespacePath(out_, pathNamespace(op));
        writeInstanceName(out_, op);
        out_ += "</LOCALINSTANCEPATH>";
    } else {
        out_ += "<LOCALCLASSPATH>";
        localNamespacePath(out_, pathNamespace(op));
        className(out_, pathClassName(op));
        out_ += "</LOCALCLASSPATH>";
    }
}

void Request::boolParam(std::string_view name, bool value) {
    out_ += "<IPARAMVALUE";
    attr(out_, "NAME", name);
    out_ += value ? "><VALUE>TRUE</VALUE></IPARAMVALUE>" : "><VALUE>FALSE</VALUE></IPARAMVALUE>";
}

void Request::classNameParam(std::string_view name, std::string_view cls) {
    out_ += "<IPARAMVALUE";
    attr(out_, "NAME", name);
    out_ += '>';
    className(out_, cls);
    out_ += "</IPARAMVALUE>";
}

// An empty value still produces a VALUE element; leaving the parameter out is up to the caller.
void Request::stringParam(std::string_view name, std::string_view value) {
    out_ += "<IPARAMVALUE";
    attr(out_, "NAME", name);
    out_ += "><VALUE>";
    escapeInto(out_, value);
    out_ += "</VALUE></IPARAMVALUE>";
}

void Request::propertyListParam(char **properties) {
    if (properties == nullptr)
        return;
    out_ += "<IPARAMVALUE NAME=\"PropertyList\"><VALUE.ARRAY>";
    // The list ends at a null pointer. If that comes first, an empty VALUE.ARRAY is sent, which
    // selects no properties, whereas a null list sends no filter.
    for (char **p = properties; *p; ++p) {
        out_ += "<VALUE>";
        escapeInto(out_, *p);
        out_ += "</VALUE>";
    }
    out_ += "</VALUE.ARRAY></IPARAMVALUE>";
}

void Request::instanceNameParam(std::string_view name, const CMPIObjectPath *op) {
    out_ += "<IPARAMVALUE";
    attr(out_, "NAME", name);
    out_ += '>';
    writeInstanceName(out_, op);
    out_ += "</IPARAMVALUE>";
}

void Request::instanceParam(std::string_view name, const CMPIObjectPath *op, const CMPIInstance *inst) {
    out_ += "<IPARAMVALUE";
    attr(out_, "NAME", name);
    out_ += '>';
    writeInstance(out_, inst, pathClassName(op));
    out_ += "</IPARAMVALUE>";
}

void Request::namedInstanceParam(std::string_view name, const CMPIObjectPath *op, const CMPIInstance *inst) {
    out_ += "<IPARAMVALUE";
    attr(out_, "NAME", name);
    out_ += "><VALUE.NAMEDINSTANCE>";
    // The name with op's keys says which instance is meant; the body after it carries the property
    // values.
    writeInstanceName(out_, op);
    writeInstance(out_, inst, pathClassName(op));
    out_ += "</VALUE.NAMEDINSTANCE></IPARAMVALUE>";
}

void Request::valueParam(std::string_view name, const CMPIValue *value, CMPIType type) {
    CMPIData d{};
    // box may own what d refers to, so it has to stay in scope until the value has been written.
    Owned<CMPIArgs> box = holdValue(value, type, d);
    out_ += "<IPARAMVALUE";
    attr(out_, "NAME", name);
    out_ += '>';
    if (!isNull(d)) {
        if (d.type & CMPI_ARRAY)
            arrayValue(out_, d.value.array);
        else
            simpleValue(out_, d);
    }
    out_ += "</IPARAMVALUE>";
}

void Request::argument(std::string_view name, const CMPIData &d) {
    out_ += "<PARAMVALUE";
    attr(out_, "NAME", name);
    // The type is written before the null test, so a null uint32 argument still carries its
    // PARAMTYPE.
    typeAttrs(out_, "PARAMTYPE", d.type);
    out_ += '>';
    const CMPIType base = static_cast<CMPIType>(d.type & ~CMPI_ARRAY);
    if (!isNull(d) && d.type != CMPI_null) {
        if (typeName(base).empty() && base != CMPI_instance)
            throw Failure(CMPI_RC_ERR_INVALID_PARAMETER,
                          "Argument " + std::string(name) + ": type " + std::to_string(d.type) + " cannot be sent");
        if (d.type & CMPI_ARRAY)
            arrayValue(out_, d.value.array);
        else
            simpleValue(out_, d);
    }
    out_ += "</PARAMVALUE>";
}

std::string Request::finish() {
    out_ += intrinsic_ ? "</IMETHODCALL>" : "</METHODCALL>";
    out_ += "</SIMPLEREQ></MESSAGE></CIM>\n";
    // Moving the buffer out saves copying the document but leaves out_ unspecified, so nothing may
    // be appended afterwards.
    return std::move(out_);
}

}  // namespace cimclient
