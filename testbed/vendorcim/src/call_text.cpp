/*
 * Renders CMPI values, object paths and method calls as text that stays the same when the caller
 * reorders arguments or keys. call_line puts a whole call together from path_text and data_text.
 * These two call each other: a key can hold a reference, whose own keys are values again, and the
 * recursion ends at plain scalars. Keys and arguments are first collected as name and text pairs,
 * and joined sorts them.
 */
#include "call_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "xcunative/support.h"

namespace xcu::testbed::vendorcim {

namespace {

using native::text_of;

using Named = std::vector<std::pair<std::string, std::string>>;

// Takes the list by value because it sorts its own copy, by name and then by value for equal
// names. With ',' and "=" the pairs (b, 2) and (a, 1) give a=1,b=2. An empty list gives an empty
// string, which callers test to leave out the separator in front.
std::string joined(Named items, char between, const char *assign) {
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto &[name, value] : items) {
        if (!out.empty())
            out += between;
        out += name + assign + value;
    }
    return out;
}

// The type selects which member of the union is read, so it must be the one the value was stored
// with. Null pointers give a bare NULL, which stays distinct from the text "NULL" because that one
// is quoted.
std::string scalar_text(CMPIType type, const CMPIValue &v) {
    switch (type) {
        case CMPI_boolean:
            return v.boolean ? "true" : "false";
        // Printed as its code number, not as a character: 'A' gives 65.
        case CMPI_char16:
            return std::to_string(v.char16);
        case CMPI_uint8:
            return std::to_string(v.uint8);
        case CMPI_uint16:
            return std::to_string(v.uint16);
        case CMPI_uint32:
            return std::to_string(v.uint32);
        case CMPI_uint64:
            return std::to_string(v.uint64);
        case CMPI_sint8:
            return std::to_string(v.sint8);
        case CMPI_sint16:
            return std::to_string(v.sint16);
        case CMPI_sint32:
            return std::to_string(v.sint32);
        case CMPI_sint64:
            return std::to_string(v.sint64);
        case CMPI_real32:
            return std::to_string(v.real32);
        case CMPI_real64:
            return std::to_string(v.real64);
        case CMPI_string:
            return v.string ? quoted(text_of(v.string)) : "NULL";
        case CMPI_chars:
            return v.chars ? quoted(v.chars) : "NULL";
        // A reference may point into another namespace than the call's, so its text carries the
        // namespace; an instance below goes without.
        case CMPI_ref:
            return v.ref ? path_text(v.ref, true) : "NULL";
        case CMPI_dateTime:
            if (!v.dateTime)
                return "NULL";
            return std::string(text_of(v.dateTime->ft->getStringFormat(v.dateTime, nullptr)));
        case CMPI_instance:
            return v.inst ? "instance of " +
                                path_text(v.inst->ft->getObjectPath(v.inst, nullptr), false)
                          : "NULL";
        default:
            return "?";
    }
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // The cast matters where char is signed: bytes from 0x80 up would be negative
                // there and get escaped, while now UTF-8 text passes unchanged. The buffer holds
                // the backslash, x, two digits and the terminator, as in \x1b.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string data_text(const CMPIData &d) {
    // Checked before the value is touched, since a null item need not hold a usable one.
    if (d.state & CMPI_nullValue)
        return "NULL";
    if (!(d.type & CMPI_ARRAY))
        return scalar_text(d.type, d.value);
    // Elements go through data_text again, so each brings its own null state: {1,NULL}. An array
    // of size 0 gives {}.
    const CMPIArray *a = d.value.array;
    if (!a)
        return "NULL";
    std::string out = "{";
    CMPICount n = a->ft->getSize(a, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        if (i)
            out += ",";
        out += data_text(a->ft->getElementAt(a, i, nullptr));
    }
    return out + "}";
}

std::string path_text(const CMPIObjectPath *op, bool with_namespace) {
    Named keys;
    CMPICount n = op->ft->getKeyCount(op, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        CMPIData d = op->ft->getKeyAt(op, i, &name, nullptr);
        keys.emplace_back(std::string(text_of(name)), data_text(d));
    }
    std::string out;
    if (with_namespace)
        out = std::string(text_of(op->ft->getNameSpace(op, nullptr))) + ":";
    out += text_of(op->ft->getClassName(op, nullptr));
    std::string k = joined(std::move(keys), ',', "=");
    // A path without keys ends after the class name, with no trailing dot.
    return k.empty() ? out : out + "." + k;
}

std::string call_line(const CMPIObjectPath *service, std::string_view method, const CMPIArgs *in) {
    Named args;
    // Null arguments count as none, and the line then ends with the method.
    CMPICount n = in ? in->ft->getArgCount(in, nullptr) : 0;
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        CMPIData d = in->ft->getArgAt(in, i, &name, nullptr);
        args.emplace_back(std::string(text_of(name)), data_text(d));
    }
    std::string line = std::string(text_of(service->ft->getNameSpace(service, nullptr))) + "\t" +
                       path_text(service, false) + "\t" + std::string(method);
    std::string a = joined(std::move(args), '\t', "=");
    return a.empty() ? line : line + "\t" + a;
}

}  // namespace xcu::testbed::vendorcim
