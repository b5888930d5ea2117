// Shared pieces of the CIM-XML module: the internal failure type (turned into
// a Status at every entry point), text forms of simple values, and the
// element writer and reader.
#ifndef XCUCIMXML_INTERNAL_H
#define XCUCIMXML_INTERNAL_H

#include "xcucimxml/cimxml.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace xcu::cimxml::detail {

// Raised inside the module only; every public function catches it. A refused
// request also carries the CIMError header value.
struct Failure : xcu::native::Failure {
    Failure(CMPIrc rc, const std::string &description, std::string cim_error)
        : xcu::native::Failure(rc, description), cim_error(std::move(cim_error)) {}
    std::string cim_error;
};

[[noreturn]] void fail(CMPIrc rc, std::string description, std::string cim_error = {});

// Runs body, turning a Failure or an exhausted allocation into the Status.
template <class F>
Status guarded(F &&body) noexcept {
    Status st;
    try {
        body();
    } catch (const Failure &f) {
        st.rc = f.rc();
        st.description = f.what();
        st.cim_error = f.cim_error;
    } catch (const xcu::native::Failure &f) {
        st.rc = f.rc();
        st.description = f.what();
    } catch (...) {
        st.rc = CMPI_RC_ERROR_SYSTEM;
        st.description = "CIM-XML: out of memory";
    }
    return st;
}

using xcu::native::text_of;

// ---- Simple values ----------------------------------------------------------------

class Out;

// Appends the text form of a non-null simple value (boolean, char16,
// integers, reals, string, chars, datetime), escaped unless told otherwise.
void append_simple_text(std::string &out, const CMPIData &d, bool escape = true);
void append_simple_text(Out &out, const CMPIData &d, bool escape = true);
// The white space that values may have around them.
inline bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A value of type read from text; strings and date-times are new native
// objects. Fails with CMPI_RC_ERR_TYPE_MISMATCH on text that is not of type.
OwnedData parse_simple(std::string_view text, CMPIType type);
// The same for the types whose values hold no object (boolean, char16, reals,
// integers), into out; false, and out untouched, for every other type.
bool parse_plain(std::string_view text, CMPIType type, CMPIValue &out);
// Whether text reads as a value of a type parse_plain reads, without failing.
bool reads_as(std::string_view text, CMPIType type) noexcept;
// The type a VALUE without a declared type is read as: sint64 for a signed
// integer, uint64 for an unsigned one, boolean for true/false, else string.
CMPIType guess_type(std::string_view text) noexcept;

// ---- Writer -------------------------------------------------------------------------

// The DSP0201 name of t without its array bit ("string" for chars and
// instances); empty for a type that has none.
std::string_view type_text(CMPIType t) noexcept;

// Gathers what a Writer writes and hands it to the output string in blocks,
// so that a piece costs a copy without the string's checks, and a fixed text
// of known length a few moves. What is gathered reaches the string at
// flush, which every public Writer call ends with: callers write to the
// string between those calls.
class Out {
   public:
    explicit Out(std::string &s) : s_(s) {}
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    void append(const char *p, std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - p_))
            return spill(p, n);
        copy(p_, p, n);
        p_ += n;
    }
    Out &operator+=(std::string_view t) {
        append(t.data(), t.size());
        return *this;
    }
    Out &operator+=(char c) {
        if (p_ == end_)
            flush();
        *p_++ = c;
        return *this;
    }
    void flush() {
        s_.append(buf_, static_cast<std::size_t>(p_ - buf_));
        p_ = buf_;
    }

   private:
    static constexpr std::size_t kBlock = 4096;
    // Most pieces are short: up to 16 bytes go as two overlapping moves of
    // their first and last bytes, without a call.
    static void copy(char *to, const char *from, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0 && n < 4) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        } else if (n != 0) {  // an empty view may have no data
            std::memcpy(to, from, n);
        }
    }
    // A piece larger than the room left: long ones go to the string directly.
    void spill(const char *p, std::size_t n) {
        flush();
        if (n > kBlock / 2) {
            s_.append(p, n);
            return;
        }
        std::memcpy(p_, p, n);
        p_ += n;
    }

    std::string &s_;
    char buf_[kBlock];
    char *p_ = buf_;
    char *const end_ = buf_ + kBlock;
};

// append_escaped into a Writer's output, beside the one into a string.
void append_escaped(Out &out, std::string_view text, bool attribute);
using xcu::cimxml::append_escaped;

// What the encoder reads of an object path, as views of the path's own strings.
struct PathParts {
    std::string_view ns, host, cls;
    CMPICount keys = 0;
};

class Writer {
   public:
    Writer(std::string &out, const EncodeOptions &options) : out_(out), opt_(options) {}
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // VALUE, VALUE.ARRAY, VALUE.REFERENCE or VALUE.REFARRAY by d's type;
    // nothing for a null value.
    void value(const CMPIData &d);
    void instance(const CMPIInstance *inst);
    void named_instance(const CMPIInstance *inst);
    void object_with_path(const CMPIInstance *inst);
    void instance_name(const CMPIObjectPath *op);
    void instance_path(const CMPIObjectPath *op);
    void local_instance_path(const CMPIObjectPath *op);
    void local_class_path(const CMPIObjectPath *op);
    void local_namespace_path(std::string_view ns);
    void class_name(std::string_view name);
    void reference(const CMPIObjectPath *op);
    void klass(const CimClass &c);
    // PARAMVALUE (with PARAMTYPE) or RETURNVALUE.
    void param_value(std::string_view name, const CMPIData &d);
    void return_value(const CMPIData &d);

    void open(std::string_view element);
    void open_with(std::string_view element, std::string_view attr, std::string_view value);
    void close(std::string_view element);
    void attribute(std::string_view name, std::string_view value);
    // An attribute whose value is one of the module's own words, which need
    // no escaping; opening holds what comes before the value (` TYPE="`).
    void fixed_attribute(std::string_view opening, std::string_view value);

   private:
    void write_value(const CMPIData &d);
    // opening, value escaped as an attribute's, closing: the fixed texts
    // around a value in one piece each.
    void escaped_attribute_value(std::string_view opening, std::string_view value,
                                 std::string_view closing);
    void value_element(const CMPIData &d);
    void embedded_instance(const CMPIInstance *inst);
    void instance_name(const CMPIObjectPath *op, const PathParts &p);
    void instance_path(const CMPIObjectPath *op, const PathParts &p);
    void local_instance_path(const CMPIObjectPath *op, const PathParts &p);
    // INSTANCE of class cls.
    void instance_body(const CMPIInstance *inst, std::string_view cls);
    // The key at index of its path; bare: the lone KEYVALUE or
    // VALUE.REFERENCE of a path with kUnnamedKey.
    void key_binding(std::size_t index, std::string_view name, const CMPIData &d, bool bare);
    // cls escaped as an attribute's value. The instances and names of an
    // answer are mostly of one class: the last one is kept.
    std::string_view escaped_class(std::string_view cls);
    // PROPERTY, PROPERTY.ARRAY or PROPERTY.REFERENCE of the property at index.
    void property(std::size_t index, std::string_view name, const CMPIData &d, const char *origin);

    // Instances of a class repeat the names and types of their properties
    // and keys: the start of the element written for the entry at each place
    // is kept, and written again while its name and type are the same.
    struct Start {
        CMPIType type;
        std::string name, text;
    };
    // The start kept in starts at index for name and type; made by make when
    // there is none.
    template <class Make>
    static std::string_view kept_start(std::vector<Start> &starts, std::size_t index,
                                       std::string_view name, CMPIType type, Make make);
    // A property's element up to its TYPE.
    std::string_view property_start(std::size_t index, std::string_view name, CMPIType type);
    std::string_view key_binding_start(std::size_t index, std::string_view name);
    void qualifiers(const std::vector<CimQualifier> &qs);
    void text_values(const std::optional<std::vector<std::string>> &v, bool is_array);
    bool wanted(std::string_view name) const;
    // The class origin of property name of a native instance, or nullptr.
    const char *origin_of(const CMPIInstance *inst, std::string_view name);

    Out out_;
    const EncodeOptions &opt_;
    std::string name_;  // a property name terminated for origin_of
    std::string class_, escaped_class_;
    std::vector<Start> property_starts_, key_starts_;
};

// ---- Reader ----------------------------------------------------------------------------

// A simple value on its way into an object. Plain values need no object, and
// a string stays a view of the document's text (CMPI_chars, whose value
// pointer is the text itself, as setProperty and addKey take it); only
// date-times are made objects first.
struct Incoming {
    CMPIType type = CMPI_null;
    CMPIValue value{};
    const char *chars = nullptr;
    OwnedData owned;
    const CMPIValue *ptr() const noexcept {
        if (chars != nullptr)
            return reinterpret_cast<const CMPIValue *>(chars);
        return owned.get().state & CMPI_badValue ? &value : &owned.get().value;
    }
};
// text must end at a terminating zero (see Reader::text).
Incoming read_simple(std::string_view text, CMPIType type);

// ---- Pieces of both readers: the DOM reader and the pull reader of answers -----------

template <class T>
Owned<T> own(T *p, const char *what) {
    if (p == nullptr)
        fail(CMPI_RC_ERROR_SYSTEM, std::string("CIM-XML: cannot create ") + what);
    return Owned<T>(p);
}
OwnedData ref_data(Owned<CMPIObjectPath> op);
OwnedData instance_data(Owned<CMPIInstance> inst);
OwnedData null_data(CMPIType type);

// Refuses text beyond the limits of document size and markup.
void bound(std::string_view text, const Limits &limits, const char *cim_error);
// The type that t, the value of a type attribute of element, names
// (CMPI_null when t is nullptr).
CMPIType type_named(const char *element, const char *t);
// The type a VALUE of the declared type (CMPI_null: none) is read as.
CMPIType simple_type(std::string_view text, CMPIType declared, Untyped untyped);
// A KEYVALUE of text (terminated, as for read_simple) with its TYPE and
// VALUETYPE attributes (nullptr when absent).
Incoming key_value(std::string_view text, const char *type_text, const char *value_type);
void add_key(CMPIObjectPath *op, const char *name, const CMPIValue *v, CMPIType type);
// origin: the CLASSORIGIN, or nullptr.
void set_property(CMPIInstance *inst, const char *name, const char *origin, const CMPIValue *v,
                  CMPIType type);
// The type a property without a value is set with.
CMPIType absent_type(CMPIType declared, bool is_array);
// The element type of a VALUE.ARRAY without a declared type, from what its
// items so far gave and the type g guessed for the next: items guessed alike
// keep that type; mixed ones are text.
inline CMPIType fold_guess(CMPIType so_far, CMPIType g) noexcept {
    return so_far == CMPI_null || so_far == g ? g : static_cast<CMPIType>(CMPI_string);
}
// An array of elem_type holding values, the null ones left unset.
OwnedData array_data(const std::vector<OwnedData> &values, CMPIType elem_type);
// ns with the next NAMESPACE's name.
void append_namespace(std::string &ns, std::string_view name);
// Whether a version attribute's value v has the major number major ("2.").
inline bool version_supported(const char *v, const char *major) noexcept {
    return std::strncmp(v, major, std::strlen(major)) == 0;
}

// PROPERTY, PROPERTY.ARRAY and PROPERTY.REFERENCE, told apart once by name.
enum class PropertyForm { Scalar, Array, Reference };

class Reader {
   public:
    Reader(const Limits &limits, std::string default_ns, Untyped untyped = Untyped::Guess)
        : limits_(limits), defaultNs_(std::move(default_ns)), untyped_(untyped) {}

    // Parses text into doc; refuses size, markup and depth beyond the limits
    // (depth counted from base_depth).
    void load(pugi::xml_document &doc, std::string_view text, std::size_t base_depth,
              const char *cim_error);
    // The same on the caller's buffer, which pugixml parses where it lies
    // (overwriting it) instead of copying it first.
    void load_in_place(pugi::xml_document &doc, std::string &text, const char *cim_error);

    OwnedData value(pugi::xml_node v, CMPIType type, bool embedded);
    OwnedData value_array(pugi::xml_node va, CMPIType type, bool embedded);
    OwnedData ref_array(pugi::xml_node ra);
    Owned<CMPIObjectPath> value_reference(pugi::xml_node vr);
    // Any of the path elements; class paths give paths without keys.
    Owned<CMPIObjectPath> path(pugi::xml_node p);
    Owned<CMPIObjectPath> instance_name(pugi::xml_node in, const std::string &ns,
                                        const std::string &host);
    std::string local_namespace_path(pugi::xml_node lnp);
    // INSTANCE on top of path (nullptr: class from CLASSNAME, default namespace).
    Owned<CMPIInstance> instance(pugi::xml_node inst, const CMPIObjectPath *path);
    CimClass klass(pugi::xml_node c);
    // PARAMVALUE or RETURNVALUE content by PARAMTYPE and EmbeddedObject.
    OwnedData param_value(pugi::xml_node pv);
    OwnedData class_name(pugi::xml_node cn);

    const std::string &default_namespace() const { return defaultNs_; }

   private:
    void parsed(pugi::xml_document &doc, const pugi::xml_parse_result &r, std::size_t base_depth,
                const char *cim_error) const;
    // The text of n, unescaped: a view into the document when n holds one
    // piece of text, else into a buffer the next call reuses. Either way the
    // view ends at a terminating zero, so that it serves as a C string.
    std::string_view text(pugi::xml_node n);
    OwnedData embedded(pugi::xml_node v, const std::string &xml);
    // The type a VALUE of the declared type (CMPI_null: none) is read as.
    CMPIType simple_type(std::string_view text, CMPIType declared) const;
    CimQualifier qualifier(pugi::xml_node q);
    std::optional<std::vector<std::string>> text_values(pugi::xml_node holder, bool is_array);
    void setProperty(CMPIInstance *inst, pugi::xml_node p, PropertyForm form);
    Incoming key_value(pugi::xml_node kv);
    void add_key(CMPIObjectPath *op, const char *name, pugi::xml_node kv_or_ref);

    const Limits &limits_;
    std::string defaultNs_;
    Untyped untyped_;
    std::size_t base_ = 0;  // depth of the document being read within its embedding
    std::string text_buffer_;
};

// Attribute lookup without regard to case, as CIM-XML peers vary.
const char *attr(pugi::xml_node n, const char *name) noexcept;
const char *required_attr(pugi::xml_node n, const char *name);
// The values of several attributes of n in one pass over them, each the
// first of its name as attr finds it (nullptr when absent).
template <std::size_t N>
std::array<const char *, N> attrs(pugi::xml_node n, const std::array<const char *, N> &names);
// Names compared without regard to case, without measuring either first.
bool same_cname(const char *a, const char *b) noexcept;
// The same, inline and byte for byte as far as a and b agree: peers mostly
// write the names and words as DSP0201 spells them, so that the case is
// rarely looked at.
inline bool same_word(const char *a, const char *b) noexcept {
    for (; *a == *b; ++a, ++b)
        if (*a == '\0')
            return true;
    // Letters that differ only in case differ in bit 5 alone.
    return (*a ^ *b) == 0x20 && same_cname(a, b);
}

// With the parse options of Reader::load a node is an element, PCDATA or
// CDATA, and only elements have names: testing the name spares a call.
inline bool is_element(const char *name) noexcept { return *name != '\0'; }
// Inline: element names mostly differ from the wanted one in their first bytes.
inline bool is_named(const char *name, const char *wanted) noexcept {
    for (; *wanted != '\0'; ++name, ++wanted)
        if (*name != *wanted)
            return false;
    return *name == '\0';
}

// The element children of n (whitespace and comments between them skipped).
std::vector<pugi::xml_node> elements(pugi::xml_node n);
// The first two element children of n and how many there are, for the
// elements that hold one or two.
struct Kids {
    pugi::xml_node first, second;
    std::size_t count = 0;
};
Kids kids_of(pugi::xml_node n);
template <std::size_t N>
std::array<const char *, N> attrs(pugi::xml_node n, const std::array<const char *, N> &names) {
    std::array<const char *, N> values{};
    std::size_t found = 0;
    for (pugi::xml_attribute a = n.first_attribute(); found < N && a; a = a.next_attribute()) {
        const char *name = a.name();
        for (std::size_t i = 0; i < N; ++i)
            if (values[i] == nullptr && same_word(name, names[i])) {
                values[i] = a.value();
                ++found;
                break;
            }
    }
    return values;
}

// f(child), or f(child, name) so that the name read here is not read again.
template <class F>
void for_each_element(pugi::xml_node n, F &&f) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        const char *name = c.name();
        if (!is_element(name))
            continue;
        if constexpr (std::is_invocable_v<F &, pugi::xml_node, const char *>)
            f(c, name);
        else
            f(c);
    }
}
// The single child element of n named name; fails when absent.
pugi::xml_node child(pugi::xml_node n, const char *name);
std::size_t depth_of(pugi::xml_node n) noexcept;
bool same_name(std::string_view a, std::string_view b) noexcept;

// ---- Answers ----------------------------------------------------------------------------

// The pull reader of the common answer forms (answer_reader.cpp): true with
// out set when it read xml whole, false (out untouched) when it leaves xml to
// the DOM decoder, which then gives the answer or the fault.
bool read_answer(std::string_view xml, Response &out, const DecodeOptions &options);

// decode_response and decode_response_in_place with the pull reader tried
// first, as the public functions do, or with the DOM decoder alone, for the
// tests that compare the two.
enum class AnswerPath { Pull, Dom };
Status decode_response(std::string_view xml, Response &out, const DecodeOptions &options,
                       AnswerPath path);
Status decode_response_in_place(std::string &xml, Response &out, const DecodeOptions &options,
                                AnswerPath path);

}  // namespace xcu::cimxml::detail

#endif
