/*
 * Turns CIM classes, instances and object paths into CIM-XML text by appending to a string the
 * caller passes in. Class output comes from the CimClass structures, while instance output reads
 * CMPI objects through their function tables. Scalar values become plain text in value_text and
 * are then escaped with xml_escape. The writers call one another in a circle: an instance writes
 * values, a value may be a reference path or an embedded instance, and a path writes keys that may
 * be references again. CMPI strings and paths obtained from getter calls are released once their
 * text is copied.
 */
#include "cimom/cimxml_writer.h"

#include <charconv>
#include <cstring>

#include "cimom/cmpi_ptr.h"

namespace xcu::cimom {

namespace {

const char* chars_of(const CMPIString* s) {
    return s ? static_cast<const char*>(s->hdl) : nullptr;
}

// Takes ownership: the text is copied first and the CMPI string released after, so the argument
// must not be used again. A null string gives an empty result, which lets callers pass a getter's
// return value straight in.
std::string string_of(CMPIString* s) {
    const char* p = chars_of(s);
    std::string out = p ? p : "";
    if (s) s->ft->release(s);
    return out;
}

// Encodes a code point in one to three bytes, enough for the 16-bit characters value_text passes
// in. For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC: 2 from the top four bits, 02
// from the middle six and 2C from the low six.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <typename T>
std::string number(T v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

void write_qualifiers(std::string& out, const std::vector<Qualifier>& qs) {
    for (const auto& q : qs) {
        out += "<QUALIFIER NAME=\"";
        xml_escape(out, q.name);
        out += "\" TYPE=\"";
        out += cim_type_name(q.type);
        out += '"';
        // Flavors are written just where they differ from the CIM-XML defaults, by which a
        // qualifier is not propagated, can be overridden, passes to subclasses and is not
        // translatable.
        if (q.propagated) out += " PROPAGATED=\"true\"";
        if (!q.overridable) out += " OVERRIDABLE=\"false\"";
        if (!q.tosubclass) out += " TOSUBCLASS=\"false\"";
        if (q.translatable) out += " TRANSLATABLE=\"true\"";
        out += '>';
        if (!q.value.null) {
            if (q.value.array) out += "<VALUE.ARRAY>";
            for (const auto& item : q.value.items) {
                out += "<VALUE>";
                xml_escape(out, item);
                out += "</VALUE>";
            }
            if (q.value.array) out += "</VALUE.ARRAY>";
        }
        out += "</QUALIFIER>";
    }
}

// Adds attributes to a start tag that is still open, so it must run before the caller writes the
// closing bracket. An empty origin is left out even when origins are asked for.
void write_origin(std::string& out, const std::string& origin, bool propagated, bool include_origin) {
    if (include_origin && !origin.empty()) {
        out += " CLASSORIGIN=\"";
        xml_escape(out, origin);
        out += '"';
    }
    if (propagated) out += " PROPAGATED=\"true\"";
}

void write_property(std::string& out, const Property& p, bool include_origin) {
    const char* element = p.type == CimType::reference ? "PROPERTY.REFERENCE" : p.array ? "PROPERTY.ARRAY" : "PROPERTY";
    out += '<';
    out += element;
    out += " NAME=\"";
    xml_escape(out, p.name);
    out += '"';
    if (p.type == CimType::reference) {
        out += " REFERENCECLASS=\"";
        xml_escape(out, p.reference_class);
        out += '"';
    } else {
        out += " TYPE=\"";
        out += cim_type_name(p.type);
        out += '"';
        if (p.array && p.array_size) out += " ARRAYSIZE=\"" + std::to_string(*p.array_size) + "\"";
    }
    write_origin(out, p.class_origin, p.propagated, include_origin);
    out += '>';
    write_qualifiers(out, p.qualifiers);
    // Reference defaults are object path texts that CIM-XML can't carry as
    // VALUE.REFERENCE without parsing them; they are left out.
    if (!p.default_value.null && p.type != CimType::reference) {
        if (p.array) out += "<VALUE.ARRAY>";
        for (const auto& item : p.default_value.items) {
            out += "<VALUE>";
            xml_escape(out, item);
            out += "</VALUE>";
        }
        if (p.array) out += "</VALUE.ARRAY>";
    }
    out += "</";
    out += element;
    out += '>';
}

void write_parameter(std::string& out, const Parameter& p) {
    const char* element = p.type == CimType::reference ? (p.array ? "PARAMETER.REFARRAY" : "PARAMETER.REFERENCE")
                                                       : (p.array ? "PARAMETER.ARRAY" : "PARAMETER");
    out += '<';
    out += element;
    out += " NAME=\"";
    xml_escape(out, p.name);
    out += '"';
    if (p.type == CimType::reference) {
        out += " REFERENCECLASS=\"";
        xml_escape(out, p.reference_class);
        out += '"';
    } else {
        out += " TYPE=\"";
        out += cim_type_name(p.type);
        out += '"';
    }
    if (p.array && p.array_size) out += " ARRAYSIZE=\"" + std::to_string(*p.array_size) + "\"";
    out += '>';
    write_qualifiers(out, p.qualifiers);
    out += "</";
    out += element;
    out += '>';
}

// Writes the value of one key. A uint32 key 7 gets VALUETYPE numeric, TYPE uint32 and the text 7;
// a datetime key gets VALUETYPE string with TYPE datetime; a plain string key gets no TYPE at all.
void write_keyvalue(std::string& out, const CMPIData& d) {
    CMPIType t = d.type;
    if (t == CMPI_ref) {
        out += "<VALUE.REFERENCE>";
        // The empty host makes write_instancepath use the path's own host name, or localhost if it
        // has none.
        write_instancepath(out, d.value.ref, "");
        out += "</VALUE.REFERENCE>";
        return;
    }
    std::string text;
    value_text(d, text);
    const char* vt = "string";
    if (t == CMPI_boolean) {
        vt = "boolean";
    } else if ((t & (CMPI_UINT | CMPI_SINT)) || t == CMPI_real32 || t == CMPI_real64) {
        vt = "numeric";
    }
    out += "<KEYVALUE VALUETYPE=\"";
    out += vt;
    out += '"';
    std::string_view type = cmpi_type_name(t);
    if (!type.empty() && type != "string") {
        out += " TYPE=\"";
        out += type;
        out += '"';
    }
    out += '>';
    xml_escape(out, text);
    out += "</KEYVALUE>";
}

}  // namespace

// Escapes for element content and quoted attributes alike. Text needs one pass per level of
// nesting: the values of an embedded instance are escaped when its XML is built, and again when
// that XML becomes a value.
void xml_escape(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // An XML parser reads a raw carriage return as a line feed, so a character reference
            // is sent instead.
            case '\r': out += "&#13;"; break;
            case '\n':
            case '\t': out += c; break;
            // XML 1.0 can't carry the other control characters, so they become a question mark.
            // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters
            // would be negative there, count as below 0x20 and be lost.
            default: out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        }
    }
}

// Ignores the array flag, so an array of uint16 and a single one share a name. An unlisted type
// gives an empty view: write_instance then falls back to string, and write_keyvalue leaves TYPE
// out.
std::string_view cmpi_type_name(CMPIType type) {
    switch (type & ~CMPI_ARRAY) {
        case CMPI_boolean: return "boolean";
        case CMPI_char16: return "char16";
        case CMPI_uint8: return "uint8";
        case CMPI_uint16: return "uint16";
        case CMPI_uint32: return "uint32";
        case CMPI_uint64: return "uint64";
        case CMPI_sint8: return "sint8";
        case CMPI_sint16: return "sint16";
        case CMPI_sint32: return "sint32";
        case CMPI_sint64: return "sint64";
        case CMPI_real32: return "real32";
        case CMPI_real64: return "real64";
        case CMPI_string:
        case CMPI_chars:
        case CMPI_instance: return "string";
        case CMPI_dateTime: return "datetime";
        case CMPI_ref: return "reference";
        default: return "";
    }
}

void write_classname(std::string& out, std::string_view name) {
    out += "<CLASSNAME NAME=\"";
    xml_escape(out, name);
    out += "\"/>";
}

void write_class(std::string& out, const CimClass& c, bool include_class_origin) {
    out += "<CLASS NAME=\"";
    xml_escape(out, c.name);
    out += '"';
    if (!c.superclass.empty()) {
        out += " SUPERCLASS=\"";
        xml_escape(out, c.superclass);
        out += '"';
    }
    out += '>';
    write_qualifiers(out, c.qualifiers);
    for (const auto& p : c.properties) write_property(out, p, include_class_origin);
    for (const auto& m : c.methods) {
        out += "<METHOD NAME=\"";
        xml_escape(out, m.name);
        out += "\" TYPE=\"";
        out += cim_type_name(m.return_type);
        out += '"';
        write_origin(out, m.class_origin, m.propagated, include_class_origin);
        out += '>';
        write_qualifiers(out, m.qualifiers);
        for (const auto& p : m.parameters) write_parameter(out, p);
        out += "</METHOD>";
    }
    out += "</CLASS>";
}

// Replaces text with the unescaped text of one scalar. The exact type is compared, so a type with
// the array flag falls to the default and returns false. On false, text is left as it was. The
// null state is not looked at here; write_value tests it before calling.
bool value_text(const CMPIData& d, std::string& text) {
    const CMPIValue& v = d.value;
    switch (d.type) {
        case CMPI_boolean: text = v.boolean ? "TRUE" : "FALSE"; return true;
        case CMPI_char16: text.clear(); append_utf8(text, v.char16); return true;
        case CMPI_uint8: text = number(unsigned(v.uint8)); return true;
        case CMPI_uint16: text = number(unsigned(v.uint16)); return true;
        case CMPI_uint32: text = number(v.uint32); return true;
        case CMPI_uint64: text = number(v.uint64); return true;
        case CMPI_sint8: text = number(int(v.sint8)); return true;
        case CMPI_sint16: text = number(int(v.sint16)); return true;
        case CMPI_sint32: text = number(v.sint32); return true;
        case CMPI_sint64: text = number(v.sint64); return true;
        case CMPI_real32: text = number(v.real32); return true;
        case CMPI_real64: text = number(v.real64); return true;
        case CMPI_string: {
            // The string still belongs to the value, so it is read without a release, unlike the
            // one getStringFormat returns below.
            const char* p = chars_of(v.string);
            text = p ? p : "";
            return true;
        }
        case CMPI_chars: text = v.chars ? v.chars : ""; return true;
        case CMPI_dateTime: {
            if (!v.dateTime) return false;
            text = string_of(v.dateTime->ft->getStringFormat(v.dateTime, nullptr));
            return true;
        }
        case CMPI_instance: {
            if (!v.inst) return false;
            text.clear();
            // The nested instance is written with all its properties. Callers escape the resulting
            // XML like any other string, so it arrives as character data and not as child
            // elements.
            write_instance(text, v.inst, nullptr);
            return true;
        }
        default: return false;
    }
}

// A null value writes nothing, so a null property becomes an element without content, whereas an
// empty string still gives an empty VALUE.
void write_value(std::string& out, const CMPIData& d) {
    if (d.state & CMPI_nullValue) return;
    if (d.type & CMPI_ARRAY) {
        CMPIArray* a = d.value.array;
        if (!a) return;
        CMPICount n = a->ft->getSize(a, nullptr);
        bool refs = (d.type & ~CMPI_ARRAY) == CMPI_ref;
        out += refs ? "<VALUE.REFARRAY>" : "<VALUE.ARRAY>";
        for (CMPICount i = 0; i < n; ++i) {
            CMPIData e = a->ft->getElementAt(a, i, nullptr);
            if (refs) {
                out += "<VALUE.REFERENCE>";
                if (e.value.ref) write_instancepath(out, e.value.ref, "");
                out += "</VALUE.REFERENCE>";
                continue;
            }
            std::string text;
            // A null element needs a placeholder; leaving it out would shift the later elements to
            // lower indexes.
            if (e.state & CMPI_nullValue) {
                out += "<VALUE.NULL/>";
                continue;
            }
            value_text(e, text);
            out += "<VALUE>";
            xml_escape(out, text);
            out += "</VALUE>";
        }
        out += refs ? "</VALUE.REFARRAY>" : "</VALUE.ARRAY>";
        return;
    }
    if (d.type == CMPI_ref) {
        if (!d.value.ref) return;
        out += "<VALUE.REFERENCE>";
        write_instancepath(out, d.value.ref, "");
        out += "</VALUE.REFERENCE>";
        return;
    }
    std::string text;
    if (!value_text(d, text)) return;
    out += "<VALUE>";
    xml_escape(out, text);
    out += "</VALUE>";
}

void write_instancename(std::string& out, const CMPIObjectPath* op) {
    out += "<INSTANCENAME CLASSNAME=\"";
    xml_escape(out, string_of(op->ft->getClassName(op, nullptr)));
    out += "\">";
    CMPICount n = op->ft->getKeyCount(op, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString* name = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name, nullptr);
        out += "<KEYBINDING NAME=\"";
        xml_escape(out, string_of(name));
        out += "\">";
        write_keyvalue(out, d);
        out += "</KEYBINDING>";
    }
    out += "</INSTANCENAME>";
}

// Without a namespace just the instance name is written, so the result can take either of two
// forms. The host is the argument if given, else the path's own host name, else localhost.
void write_instancepath(std::string& out, const CMPIObjectPath* op, std::string_view host) {
    std::string ns = string_of(op->ft->getNameSpace(op, nullptr));
    if (ns.empty()) {
        write_instancename(out, op);
        return;
    }
    std::string h(host);
    if (h.empty()) h = string_of(op->ft->getHostname(op, nullptr));
    if (h.empty()) h = "localhost";
    out += "<INSTANCEPATH><NAMESPACEPATH><HOST>";
    xml_escape(out, h);
    out += "</HOST><LOCALNAMESPACEPATH>";
    size_t start = 0;
    // Writes one element per part of the namespace. For root/cimv2 (10 characters) the first slash
    // is at 4, giving root; the next search finds none, so the end at 10 gives cimv2, and start
    // becomes 11, which ends the loop. Empty parts from leading, trailing or doubled slashes are
    // skipped.
    while (start <= ns.size()) {
        size_t slash = ns.find('/', start);
        if (slash == std::string::npos) slash = ns.size();
        if (slash > start) {
            out += "<NAMESPACE NAME=\"";
            xml_escape(out, std::string_view(ns).substr(start, slash - start));
            out += "\"/>";
        }
        start = slash + 1;
    }
    out += "</LOCALNAMESPACEPATH></NAMESPACEPATH>";
    write_instancename(out, op);
    out += "</INSTANCEPATH>";
}

// properties is an array ended by a null pointer. A null array means no filter, while an array
// with nothing but the terminator leaves the instance without properties.
void write_instance(std::string& out, const CMPIInstance* inst, const char* const* properties) {
    CMPIObjectPath* op = inst->ft->getObjectPath(inst, nullptr);
    std::string cls = op ? string_of(op->ft->getClassName(op, nullptr)) : "";
    // The path came from getObjectPath and is released here, after its class name has been copied.
    if (op) op->ft->release(op);
    out += "<INSTANCE CLASSNAME=\"";
    xml_escape(out, cls);
    out += "\">";
    CMPICount n = inst->ft->getPropertyCount(inst, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString* name_s = nullptr;
        CMPIData d = inst->ft->getPropertyAt(inst, i, &name_s, nullptr);
        std::string name = string_of(name_s);
        if (properties) {
            bool wanted = false;
            for (const char* const* p = properties; *p; ++p) wanted = wanted || iequals(*p, name);
            if (!wanted) continue;
        }
        CMPIType base = d.type & ~CMPI_ARRAY;
        const char* element = base == CMPI_ref ? "PROPERTY.REFERENCE"
                              : (d.type & CMPI_ARRAY) ? "PROPERTY.ARRAY" : "PROPERTY";
        out += '<';
        out += element;
        out += " NAME=\"";
        xml_escape(out, name);
        out += '"';
        if (base != CMPI_ref) {
            std::string_view type = cmpi_type_name(d.type);
            out += " TYPE=\"";
            out += type.empty() ? "string" : type;
            out += '"';
            // Tells the receiver that the string holds the XML of an instance; the type string
            // alone would not show it.
            if (base == CMPI_instance) out += " EmbeddedObject=\"instance\"";
        }
        out += '>';
        write_value(out, d);
        out += "</";
        out += element;
        out += '>';
    }
    out += "</INSTANCE>";
}

}  // namespace xcu::cimom
