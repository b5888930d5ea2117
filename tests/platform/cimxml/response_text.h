// A decoded answer written out in full through the CMPI getters, so that two
// decodes compare as texts: types, states, values (reals by their bits),
// paths with their keys in order, instances with their properties in order
// and class origins, arrays element by element.
#ifndef XCU_TESTS_CIMXML_RESPONSE_TEXT_H
#define XCU_TESTS_CIMXML_RESPONSE_TEXT_H

#include "internal.h"
#include "xcucimxml/cimxml.h"
#include "xcunative/objects.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace xcu::test {

// A missing string is written without quotes, so it differs from an empty one, which gives ''.
// Text is taken up to its first NUL.
inline void append_string(std::string &out, const CMPIString *s) {
    const char *t = s ? s->ft->getCharPtr(s, nullptr) : nullptr;
    out += t ? "'" + std::string(t) + "'" : std::string("<no string>");
}

// Declared ahead because the functions call each other: data may be an instance or a path, whose
// properties and keys are data again. The recursion ends at the simple values.
inline void append_data(std::string &out, const CMPIData &d);

// label name=data, for the keys, properties and arguments.
inline void append_named(std::string &out, const char *label, const CMPIString *name,
                         const CMPIData &d) {
    out += label;
    append_string(out, name);
    out += '=';
    append_data(out, d);
}

// Host, namespace and class are written even when they are missing, so each keeps its place in the
// text. Keys follow in index order, and two paths with the same keys in another order therefore
// compare as different.
inline void append_path(std::string &out, const CMPIObjectPath *op) {
    if (op == nullptr) {
        out += "<no path>";
        return;
    }
    out += "path(";
    append_string(out, op->ft->getNameSpace(op, nullptr));
    out += ' ';
    append_string(out, op->ft->getHostname(op, nullptr));
    out += ' ';
    append_string(out, op->ft->getClassName(op, nullptr));
    const CMPICount n = op->ft->getKeyCount(op, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        // Set to null first, so that a getter that sets no name leads to "<no string>" and not to
        // a wild pointer.
        CMPIString *name = nullptr;
        const CMPIData k = op->ft->getKeyAt(op, i, &name, nullptr);
        append_named(out, " key ", name, k);
    }
    out += ')';
}

inline void append_instance(std::string &out, const CMPIInstance *inst) {
    out += "instance(";
    append_path(out, inst->ft->getObjectPath(inst, nullptr));
    const CMPICount n = inst->ft->getPropertyCount(inst, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        const CMPIData p = inst->ft->getPropertyAt(inst, i, &name, nullptr);
        append_named(out, " property ", name, p);
        // The property getter does not hand out the origin, so it is asked for by name, and only
        // when there is a name. Without an origin nothing is added, which differs from an empty
        // origin, written as from ''.
        const char *origin =
            name ? native_instance_property_origin(inst, name->ft->getCharPtr(name, nullptr))
                 : nullptr;
        if (origin != nullptr)
            out += " from '" + std::string(origin) + "'";
    }
    out += ')';
}

// Type and state come first for every value, so equal bits under different types still give
// different texts.
inline void append_data(std::string &out, const CMPIData &d) {
    out += "[type " + std::to_string(d.type) + " state " + std::to_string(d.state) + "] ";
    // The union is not read for a null or bad value, since its member may then hold nothing
    // usable.
    if (d.state & (CMPI_nullValue | CMPI_badValue))
        return;
    const CMPIValue &v = d.value;
    // Copies the bytes of x into a zeroed 64-bit number, so x may be at most 8 bytes wide and
    // narrower values leave the rest zero. A real64 of 1.0 gives 4607182418800017408. Unlike
    // printed decimals, this tells 0.0 from -0.0 and loses no digits.
    auto bits = [&](const auto &x) {
        std::uint64_t b = 0;
        std::memcpy(&b, &x, sizeof x);
        out += "bits " + std::to_string(b);
    };
    // Tested before the switch, because a type with the array flag matches none of the scalar
    // cases. Each element goes through append_data with its own type and state, so null elements
    // show too.
    if (d.type & CMPI_ARRAY) {
        const CMPIArray *a = v.array;
        const CMPICount n = a->ft->getSize(a, nullptr);
        out += "array " + std::to_string(a->ft->getSimpleType(a, nullptr)) + " {";
        for (CMPICount i = 0; i < n; ++i) {
            append_data(out, a->ft->getElementAt(a, i, nullptr));
            out += ", ";
        }
        out += '}';
        return;
    }
    switch (d.type) {
        case CMPI_instance:
            return append_instance(out, v.inst);
        case CMPI_ref:
            return append_path(out, v.ref);
        case CMPI_string:
            return append_string(out, v.string);
        case CMPI_chars:
            out += v.chars ? "'" + std::string(v.chars) + "'" : std::string("<no chars>");
            return;
        case CMPI_dateTime:
            append_string(out, v.dateTime->ft->getStringFormat(v.dateTime, nullptr));
            return;
        case CMPI_real32:
            return bits(v.real32);
        case CMPI_real64:
            return bits(v.real64);
        case CMPI_boolean:
            return bits(v.boolean);
        case CMPI_char16:
            return bits(v.char16);
        // Signed values are read through the unsigned member of the same width, which keeps their
        // bits: a sint8 of -1 gives 255.
        case CMPI_uint8:
        case CMPI_sint8:
            return bits(v.uint8);
        case CMPI_uint16:
        case CMPI_sint16:
            return bits(v.uint16);
        case CMPI_uint32:
        case CMPI_sint32:
            return bits(v.uint32);
        case CMPI_uint64:
        case CMPI_sint64:
            return bits(v.uint64);
        // Such a type shows only by its number in the prefix; it needs a case above before its
        // values can be told apart.
        default:
            out += "<type without a text here>";
    }
}

inline std::string status_text(const xcu::cimxml::Status &st) {
    return "status " + std::to_string(st.rc) + " '" + st.description + "' '" + st.cim_error + "'";
}

// The decode's status and, when it succeeded, everything of the answer.
inline std::string response_text(const xcu::cimxml::Status &st, const xcu::cimxml::Response &rsp) {
    std::string out = status_text(st) + "\n";
    // After a failure rsp is left out, so two failed decodes compare by status alone, whatever
    // each had filled in before it stopped.
    if (!st.ok())
        return out;
    // The answer carries a status of its own, apart from that of the decode, so both are written.
    out += "id '" + rsp.id + "' kind " + std::to_string(static_cast<int>(rsp.kind)) + " method '" +
           rsp.method + "' error " + status_text(rsp.error) + "\n";
    for (const xcu::cimxml::OwnedData &d : rsp.items) {
        out += "item ";
        append_data(out, d.get());
        out += '\n';
    }
    // Classes are compared by their number only; their contents do not enter the text.
    out += "classes " + std::to_string(rsp.classes.size()) + "\nreturn ";
    append_data(out, rsp.return_value.get());
    out += "\nout ";
    if (const CMPIArgs *args = rsp.out_params.get()) {
        const CMPICount n = args->ft->getArgCount(args, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            const CMPIData a = args->ft->getArgAt(args, i, &name, nullptr);
            append_named(out, " ", name, a);
        }
    } else {
        out += "<none>";
    }
    return out + "\n";
}

// The text of xml's decode, copied or in place, by path.
inline std::string decoded_text(std::string_view xml, const xcu::cimxml::DecodeOptions &opt,
                                xcu::cimxml::detail::AnswerPath path, bool in_place) {
    xcu::cimxml::Response rsp;
    xcu::cimxml::Status st;
    if (in_place) {
        // The in-place decode needs a buffer it can write to, and xml is only a view. The buffer
        // is gone before response_text reads rsp, so rsp must not point into it once the decode
        // returns.
        std::string buffer(xml);
        st = xcu::cimxml::detail::decode_response_in_place(buffer, rsp, opt, path);
    } else {
        st = xcu::cimxml::detail::decode_response(xml, rsp, opt, path);
    }
    return response_text(st, rsp);
}

}  // namespace xcu::test

#endif
