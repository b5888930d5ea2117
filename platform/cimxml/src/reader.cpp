// Reading DSP0201 elements into native CMPI objects.
#include "internal.h"

#include "xcunative/objects.h"

#include <algorithm>

namespace xcu::cimxml::detail {

namespace {

// Turns parsed CIM-XML elements into native CMPI data, and class declarations into the plain Cim
// structures. A document enters through load or load_in_place, which check its size before pugixml
// builds the tree and its depth afterwards. The Reader methods then descend by element: instance
// hands properties to setProperty, which uses value, value_array and value_reference, and path
// builds object paths key by key. They share text_buffer_, which a later call of text may
// overwrite, and base_, the depth at which an embedded document starts. What does not fit goes to
// fail, which does not return.
constexpr const char *kInvalid = "request-not-valid";

bool is(pugi::xml_node n, const char *name) { return is_named(n.name(), name); }

// The rest of name after prefix, or nullptr when name does not start with it.
const char *after(const char *name, const char *prefix) {
    // A name shorter than the prefix differs from it at its terminator, so the loop ends there and
    // does not read past the name.
    for (; *prefix != '\0'; ++name, ++prefix)
        if (*name != *prefix)
            return nullptr;
    return name;
}

std::optional<PropertyForm> property_form(const char *name) {
    // Only the rest after PROPERTY is compared: PROPERTY leaves an empty rest and is a scalar,
    // PROPERTY.ARRAY leaves .ARRAY. Another rest gives nullopt, which instance refuses as an
    // unexpected element.
    const char *rest = after(name, "PROPERTY");
    if (rest == nullptr)
        return std::nullopt;
    if (*rest == '\0')
        return PropertyForm::Scalar;
    if (is_named(rest, ".ARRAY"))
        return PropertyForm::Array;
    if (is_named(rest, ".REFERENCE"))
        return PropertyForm::Reference;
    return std::nullopt;
}

// Marked noreturn so that functions such as path and param_value may end in this call without
// returning a value.
[[noreturn]] void unexpected(pugi::xml_node n, pugi::xml_node parent) {
    fail(CMPI_RC_ERR_FAILED,
         std::string("CIM-XML: unexpected ") + n.name() + " in " + parent.name(), kInvalid);
}

CMPIType type_named(pugi::xml_node n, const char *t) { return detail::type_named(n.name(), t); }

CMPIType declared_type(pugi::xml_node n, const char *attr_name) {
    return type_named(n, attr(n, attr_name));
}

bool embeds(const char *embedded_object) {
    // Other words, like an absent attribute, mean not embedded; they are not refused.
    return embedded_object &&
           (same_word(embedded_object, "instance") || same_word(embedded_object, "object"));
}

bool embedded_attr(pugi::xml_node n) { return embeds(attr(n, "EmbeddedObject")); }

// The type of a numeric KEYVALUE: real with a fraction or exponent, else the
// integer type that holds it. A number beyond both integer ranges, and INF
// and NaN, are reals: the shortest text of a large real has neither
// fraction nor exponent.
CMPIType numeric_type(std::string_view t) {
    // Hexadecimal digits include e, so a text with an x is not taken for a real here: 1E3 is a
    // real, 0x1E goes on to the integer tests.
    if (t.find_first_of(".eE") != std::string_view::npos &&
        t.find_first_of("xX") == std::string_view::npos)
        return CMPI_real64;
    if (guess_type(t) == CMPI_sint64)
        return CMPI_sint64;
    const std::size_t b = t.find_first_not_of(" \t\r\n");
    const std::string_view n = b == std::string_view::npos ? std::string_view() : t.substr(b);
    // Notes two signs in a row, as in +-5, so that such a text is not turned into a real below.
    const bool signs = n.size() > 1 && (n[0] == '+' || n[0] == '-') && (n[1] == '+' || n[1] == '-');
    // A real is chosen only for what uint64 cannot hold but a real can, such as
    // 18446744073709551616 (2 to the 64th). The rest stays uint64 even if it is no number at all,
    // so that reading the value, not choosing its type, decides about it.
    return !signs && !reads_as(t, CMPI_uint64) && reads_as(t, CMPI_real64)
               ? static_cast<CMPIType>(CMPI_real64)
               : static_cast<CMPIType>(CMPI_uint64);
}

[[noreturn]] void missing(pugi::xml_node n, const char *name) {
    fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + n.name() + " without " + name, kInvalid);
}

// The older form of marking an embedded object, by the QUALIFIER q: an
// EmbeddedInstance qualifier (naming the class) or an EmbeddedObject
// qualifier that is true.
const char *embedding_of(pugi::xml_node q) {
    const char *name = attr(q, "NAME");
    // The value of EmbeddedInstance is not looked at, since its presence marks the property.
    // EmbeddedObject counts only when its value is true.
    if (name && same_name(name, "EmbeddedInstance"))
        return "instance";
    if (name && same_name(name, "EmbeddedObject")) {
        std::string_view t = q.child("VALUE").text().get();
        // Cuts white space from both ends. For a blank, the word true and a line feed, b is 1 and
        // the last other character is at 4, so 4 - 1 + 1 = 4 characters remain. White space alone,
        // or no VALUE, leaves an empty text, which is not true.
        const auto b = t.find_first_not_of(" \t\r\n");
        t = b == std::string_view::npos ? std::string_view()
                                        : t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
        if (same_name(t, "true"))
            return "object";
    }
    return nullptr;
}

// The same for the property p, by its QUALIFIER children.
const char *embedded_qualifier(pugi::xml_node p) {
    for (pugi::xml_node q = p.child("QUALIFIER"); q; q = q.next_sibling("QUALIFIER"))
        if (const char *e = embedding_of(q))
            return e;
    return nullptr;
}

// An absent attribute gives the fallback. A value that is neither word fails instead of counting
// as false, so a misspelt flag does not pass unnoticed.
bool flag(pugi::xml_node n, const char *name, bool fallback) {
    const char *v = attr(n, name);
    if (v == nullptr)
        return fallback;
    if (same_name(v, "true"))
        return true;
    if (same_name(v, "false"))
        return false;
    fail(CMPI_RC_ERR_FAILED,
         std::string("CIM-XML: ") + name + " of " + n.name() + " is neither true nor false",
         kInvalid);
}

std::optional<unsigned> array_size(pugi::xml_node n) {
    const char *v = attr(n, "ARRAYSIZE");
    if (v == nullptr)
        return std::nullopt;
    OwnedData d = parse_simple(v, CMPI_uint32);
    return d.get().value.uint32;
}

}  // namespace

CMPIType type_named(const char *element, const char *t) {
    // An absent type and an unknown one are kept apart: CMPI_null tells the caller that none was
    // stated, and it then guesses, falls back to string or refuses. An unknown name fails here.
    if (t == nullptr)
        return CMPI_null;
    const CMPIType type = type_from_name(t);
    if (type == CMPI_null)
        fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: unknown type '") + t + "' in " + element,
             kInvalid);
    return type;
}

OwnedData ref_data(Owned<CMPIObjectPath> op) {
    CMPIData d{};
    d.type = CMPI_ref;
    // release() gives up op's hold on the path, which leaves the returned OwnedData as its one
    // owner.
    d.value.ref = op.release();
    return OwnedData::take(d);
}

OwnedData instance_data(Owned<CMPIInstance> inst) {
    CMPIData d{};
    d.type = CMPI_instance;
    d.value.inst = inst.release();
    return OwnedData::take(d);
}

// The type is kept beside the null state, so that a null value can still be stored under its
// declared type; setProperty passes nullptr for the value and this type.
OwnedData null_data(CMPIType type) {
    CMPIData d{};
    d.type = type;
    d.state = CMPI_nullValue;
    return OwnedData::take(d);
}

CMPIType simple_type(std::string_view text, CMPIType declared, Untyped untyped) {
    // Only a missing type is guessed or set to string; a declared one stands, whatever the text
    // looks like. A declared reference is refused, since a path is not written as plain text in
    // VALUE.
    if (declared == CMPI_null)
        declared =
            untyped == Untyped::Guess ? guess_type(text) : static_cast<CMPIType>(CMPI_string);
    if (declared == CMPI_ref)
        fail(CMPI_RC_ERR_TYPE_MISMATCH, "CIM-XML: a reference written as VALUE", kInvalid);
    return declared;
}

Incoming key_value(std::string_view text, const char *type_text, const char *value_type) {
    CMPIType type = type_named("KEYVALUE", type_text);
    // TYPE wins over VALUETYPE, which is looked at only when TYPE is absent. With neither the key
    // is a string. A numeric key gets its type from the text: 1.5 becomes a real64.
    if (type == CMPI_null) {
        if (value_type == nullptr || same_word(value_type, "string"))
            type = CMPI_string;
        else if (same_word(value_type, "boolean"))
            type = CMPI_boolean;
        else if (same_word(value_type, "numeric"))
            type = numeric_type(text);
        else
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: unknown VALUETYPE '") + value_type + "'",
                 kInvalid);
    }
    return read_simple(text, type);
}

void add_key(CMPIObjectPath *op, const char *name, const CMPIValue *v, CMPIType type) {
    const CMPIStatus st = op->ft->addKey(op, name, v, type);
    // This compares addresses, not spelling: add_key of Reader passes the constant itself for a
    // bare key value, while the name of a KEYBINDING comes from the document.
    if (st.rc != CMPI_RC_OK)
        fail(st.rc, name == kUnnamedKey ? std::string("CIM-XML: the unnamed key not stored")
                                        : "CIM-XML: key " + std::string(name) + " not stored");
}

void set_property(CMPIInstance *inst, const char *name, const char *origin, const CMPIValue *v,
                  CMPIType type) {
    const CMPIStatus st = origin ? inst->ft->setPropertyWithOrigin(inst, name, v, type, origin)
                                 : inst->ft->setProperty(inst, name, v, type);
    if (st.rc != CMPI_RC_OK)
        fail(st.rc, "CIM-XML: property " + std::string(name) + " not stored");
}

// A property without a value still needs a type to be stored with: string when none is declared,
// with the array bit added for an array, so an absent array of uint32 becomes uint32 with
// CMPI_ARRAY.
CMPIType absent_type(CMPIType declared, bool is_array) {
    const CMPIType base = declared == CMPI_null ? static_cast<CMPIType>(CMPI_string) : declared;
    return is_array ? static_cast<CMPIType>(base | CMPI_ARRAY) : base;
}

OwnedData array_data(const std::vector<OwnedData> &values, CMPIType elem_type) {
    Owned<CMPIArray> arr =
        own(native_new_CMPIArray(static_cast<CMPICount>(values.size()), elem_type, nullptr),
            "an array");
    // The array has its full size from the start, and null values are stepped over without closing
    // the gap. For 5, null, 7 the elements 0 and 2 are set, so 7 keeps its position.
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
    d.type = static_cast<CMPIType>(CMPI_ARRAY | elem_type);
    d.value.array = arr.release();
    return OwnedData::take(d);
}

void append_namespace(std::string &ns, std::string_view name) {
    // The separator goes in only between names, so root and then cimv2 give root/cimv2 with no
    // slash in front. The order of the calls is the order of the path.
    if (!ns.empty())
        ns += '/';
    ns += name;
}

// Chooses the cheapest way to read a value. A string is not copied: chars points at text, whose
// length is dropped, so text must end in a null character and outlive the result. Other types try
// a direct reading first and turn to parse_simple when that does not succeed.
Incoming read_simple(std::string_view text, CMPIType type) {
    Incoming in;
    in.type = type;
    if (type == CMPI_string) {
        in.type = CMPI_chars;
        in.chars = text.data();
    } else if (type == CMPI_dateTime && !text.empty() && !is_space(text.front()) &&
               !is_space(text.back())) {
        // The document's text is the C string a date-time is made from; what
        // it does not take (a fault, or digits written as asterisks) goes the
        // long way.
        CMPIData d{};
        d.type = CMPI_dateTime;
        d.value.dateTime = native_new_CMPIDateTime_fromChars(text.data(), nullptr);
        in.owned = d.value.dateTime ? OwnedData::take(d) : parse_simple(text, type);
    } else if (!parse_plain(text, type, in.value)) {
        in.owned = parse_simple(text, type);
        // The type is taken from the parsed data, not from the request, so that type and value
        // belong together.
        in.type = in.owned.get().type;
    }
    return in;
}

namespace {

// parse_embed_pcdata keeps an element's first piece of text as its own
// value rather than as a node: a third fewer nodes for a typical answer, and
// values read without a step to a child.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;

}  // namespace

void bound(std::string_view text, const Limits &limits, const char *cim_error) {
    if (text.size() > limits.max_document_bytes)
        fail(CMPI_RC_ERR_FAILED,
             "CIM-XML: document of " + std::to_string(text.size()) + " bytes exceeds the limit",
             cim_error);
    // Counted in blocks of byte-wide sums, which the compiler vectorizes.
    std::size_t markup = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Each byte adds 0 or 1, so 255 is the longest block whose sum fits an unsigned char; 256
        // marks in one block would wrap to 0. A text of 600 bytes is counted in blocks of 255, 255
        // and 90.
        const std::size_t block = std::min<std::size_t>(text.size() - i, 255);
        unsigned char sum = 0;
        for (std::size_t j = 0; j < block; ++j) sum += text[i + j] == '<';
        markup += sum;
        i += block;
    }
    // The count is of '<' characters, so an element with a closing tag counts twice. It is a cheap
    // bound on the size of the tree, taken before pugixml allocates its nodes.
    if (markup > limits.max_markup)
        fail(CMPI_RC_ERR_FAILED, "CIM-XML: document has too many elements", cim_error);
}

void Reader::load(pugi::xml_document &doc, std::string_view text, std::size_t base_depth,
                  const char *cim_error) {
    // Comes before the parse, so that a document over the limits costs no tree. load_buffer works
    // on its own copy, so text stays as it was; embedded relies on this when it returns the text
    // of a CLASS.
    bound(text, limits_, cim_error);
    parsed(doc, doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8),
           base_depth, cim_error);
}

void Reader::load_in_place(pugi::xml_document &doc, std::string &text, const char *cim_error) {
    // Checked before the terminator is added, so that the extra byte does not count against the
    // limit.
    bound(text, limits_, cim_error);
    // With its terminator inside the buffer pugixml reads it exactly as the
    // copy it makes otherwise (faults at the same offsets).
    text.push_back('\0');
    // The tree's strings lie inside text, which pugixml changes while parsing. The caller must
    // keep text alive and unchanged for as long as doc is used.
    parsed(doc,
           doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8), 0,
           cim_error);
}

void Reader::parsed(pugi::xml_document &doc, const pugi::xml_parse_result &r,
                    std::size_t base_depth, const char *cim_error) const {
    // A parse error has its own CIM error, whatever the caller passed; cim_error is used for the
    // limits only.
    if (!r)
        fail(CMPI_RC_ERR_FAILED,
             std::string("CIM-XML: not well-formed: ") + r.description() + " at offset " +
                 std::to_string(r.offset),
             "request-not-well-formed");
    // pugixml walks the tree without recursion, so that depth is refused
    // before anything else descends into it.
    struct DepthCheck : pugi::xml_tree_walker {
        std::size_t base, max;
        bool too_deep = false;
        bool for_each(pugi::xml_node &n) override {
            // depth() counts from 0 at the top level.
            if (base + static_cast<std::size_t>(depth()) + 1 > max && is_element(n.name()))
                too_deep = true;
            // Returning false ends the walk at the first element that is too deep.
            return !too_deep;
        }
    } check;
    check.base = base_depth;
    check.max = limits_.max_depth;
    doc.traverse(check);
    if (check.too_deep)
        fail(CMPI_RC_ERR_FAILED,
             "CIM-XML: elements nested deeper than " + std::to_string(limits_.max_depth),
             cim_error);
}

// Returns the element's text without a copy where it is in one piece, otherwise joined in
// text_buffer_. The view can therefore become stale at the next call of text, so a caller must use
// it or copy it before then.
std::string_view Reader::text(pugi::xml_node n) {
    auto bound = [&](std::size_t size) {
        if (size > limits_.max_value_bytes)
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + n.name() + " larger than the limit",
                 kInvalid);
    };
    // The first piece of text is n's own value (see kParseOptions), any
    // others (after CDATA or a comment) its children.
    const std::string_view first(n.value());
    // No children means the text is in one piece. For a, a comment and b, the element's value is a
    // and the b is a child, so the pieces are joined to ab below.
    pugi::xml_node c = n.first_child();
    if (!c) {
        bound(first.size());
        return first;
    }
    text_buffer_.assign(first);
    bound(text_buffer_.size());
    for (; c; c = c.next_sibling()) {
        if (is_element(c.name()))
            unexpected(c, n);
        text_buffer_ += c.value();
        // Checked after each piece, so the buffer stops growing at the piece that passes the
        // limit.
        bound(text_buffer_.size());
    }
    return text_buffer_;
}

OwnedData Reader::embedded(pugi::xml_node v, const std::string &xml) {
    // Depth counts through every level of embedding.
    const std::size_t base = base_ + depth_of(v);
    pugi::xml_document doc;
    load(doc, xml, base, kInvalid);
    // Puts base_ back on leaving the function by whatever way; otherwise later values of the outer
    // document would be measured from the wrong depth.
    struct Restore {
        std::size_t &ref, saved;
        ~Restore() { ref = saved; }
    } restore{base_, base_};
    base_ = base;
    const pugi::xml_node root = doc.document_element();
    if (!is(root, "INSTANCE")) {
        // An embedded class stays its text; only instances become objects.
        if (is(root, "CLASS"))
            return parse_simple(xml, CMPI_string);
        fail(CMPI_RC_ERR_TYPE_MISMATCH, "CIM-XML: embedded object is not an INSTANCE", kInvalid);
    }
    // Without a path of its own, the embedded instance gets one from the default namespace and its
    // class name.
    return instance_data(instance(root, nullptr));
}

OwnedData Reader::value(pugi::xml_node v, CMPIType type, bool embedded_object) {
    if (is(v, "VALUE.NULL"))
        return null_data(type == CMPI_null ? static_cast<CMPIType>(CMPI_string) : type);
    if (!is(v, "VALUE"))
        unexpected(v, v.parent());
    const std::string_view t = text(v);
    if (embedded_object || type == CMPI_instance) {
        // Some servers write an absent embedded instance as an empty VALUE.
        if (t.find_first_not_of(" \t\r\n") == std::string_view::npos)
            return null_data(CMPI_instance);
        // The text is copied because t may lie in text_buffer_, which reading the embedded
        // instance can overwrite.
        return embedded(v, std::string(t));
    }
    return parse_simple(t, simple_type(t, type));
}

CMPIType Reader::simple_type(std::string_view text, CMPIType declared) const {
    return detail::simple_type(text, declared, untyped_);
}

// A CMPI array has one element type, so the items are walked twice: first to check them and settle
// the type, then to read each one with it.
OwnedData Reader::value_array(pugi::xml_node va, CMPIType type, bool embedded_object) {
    const std::vector<pugi::xml_node> items = elements(va);
    std::vector<OwnedData> values;
    values.reserve(items.size());
    CMPIType elem_type = embedded_object ? static_cast<CMPIType>(CMPI_instance) : type;
    const bool guessing = elem_type == CMPI_null && untyped_ == Untyped::Guess;
    for (pugi::xml_node e : items) {
        if (!is(e, "VALUE") && !is(e, "VALUE.NULL"))
            unexpected(e, va);
        // A null item says nothing about the type, so only VALUE items take part in the guess.
        if (guessing && is(e, "VALUE"))
            elem_type = fold_guess(elem_type, guess_type(text(e)));
    }
    // Reached with no type when nothing was declared and guessing was off or found no VALUE, as in
    // an empty array; string is then the element type.
    if (elem_type == CMPI_null)
        elem_type = CMPI_string;
    for (pugi::xml_node e : items) values.push_back(value(e, elem_type, embedded_object));
    return array_data(values, elem_type);
}

OwnedData Reader::ref_array(pugi::xml_node ra) {
    const std::vector<pugi::xml_node> items = elements(ra);
    Owned<CMPIArray> arr = own(
        native_new_CMPIArray(static_cast<CMPICount>(items.size()), CMPI_ref, nullptr), "an array");
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The element at i stays as the new array made it, and later references keep their
        // positions.
        if (is(items[i], "VALUE.NULL"))
            continue;
        if (!is(items[i], "VALUE.REFERENCE"))
            unexpected(items[i], ra);
        Owned<CMPIObjectPath> op = value_reference(items[i]);
        CMPIValue v{};
        v.ref = op.get();
        arr->ft->setElementAt(arr.get(), static_cast<CMPICount>(i), &v, CMPI_ref);
    }
    CMPIData d{};
    d.type = CMPI_refA;
    d.value.array = arr.release();
    return OwnedData::take(d);
}

std::string Reader::local_namespace_path(pugi::xml_node lnp) {
    std::string ns;
    for_each_element(lnp, [&](pugi::xml_node n) {
        if (!is(n, "NAMESPACE"))
            unexpected(n, lnp);
        append_namespace(ns, required_attr(n, "NAME"));
    });
    return ns;
}

Incoming Reader::key_value(pugi::xml_node kv) {
    const std::string_view t = text(kv);
    const auto [type_text, vt] = attrs<2>(kv, {"TYPE", "VALUETYPE"});
    return detail::key_value(t, type_text, vt);
}

void Reader::add_key(CMPIObjectPath *op, const char *name, pugi::xml_node kv_or_ref) {
    if (is(kv_or_ref, "KEYVALUE")) {
        // The key is stored while its text is current: in may point into text_buffer_, which the
        // next key read through text can overwrite.
        const Incoming in = key_value(kv_or_ref);
        detail::add_key(op, name, in.ptr(), in.type);
    } else {
        const OwnedData d = ref_data(value_reference(kv_or_ref));
        detail::add_key(op, name, &d.get().value, d.get().type);
    }
}

Owned<CMPIObjectPath> Reader::instance_name(pugi::xml_node in, const std::string &ns,
                                            const std::string &host) {
    if (!is(in, "INSTANCENAME"))
        unexpected(in, in.parent());
    const char *cls = required_attr(in, "CLASSNAME");
    Owned<CMPIObjectPath> op = own(native_new_CMPIObjectPath(ns.c_str(), cls, nullptr), "a path");
    // Local paths pass an empty host, and the path is then left without a host name.
    if (!host.empty())
        op->ft->setHostname(op.get(), host.c_str());
    // A class with a single key may be named by its value alone (DSP0201
    // INSTANCENAME with a bare KEYVALUE or VALUE.REFERENCE).
    const Kids bindings = kids_of(in);
    // Applies only to a child that stands alone. A single KEYBINDING goes on to the loop below,
    // and so do several bare values, which are refused there because keys without names could not
    // be told apart.
    if (bindings.count == 1 &&
        (is(bindings.first, "KEYVALUE") || is(bindings.first, "VALUE.REFERENCE"))) {
        add_key(op.get(), kUnnamedKey, bindings.first);
        return op;
    }
    // An INSTANCENAME without children gives a path without keys.
    for_each_element(in, [&](pugi::xml_node kb) {
        if (!is(kb, "KEYBINDING"))
            fail(CMPI_RC_ERR_NOT_SUPPORTED,
                 std::string("CIM-XML: ") + kb.name() + " in INSTANCENAME is not supported",
                 kInvalid);
        const char *name = required_attr(kb, "NAME");
        const Kids value = kids_of(kb);
        // Counted before the value is looked at, so that value.first below is known to be there.
        if (value.count != 1)
            fail(CMPI_RC_ERR_FAILED,
                 "CIM-XML: KEYBINDING " + std::string(name) + " without exactly one value",
                 kInvalid);
        if (!is(value.first, "KEYVALUE") && !is(value.first, "VALUE.REFERENCE"))
            unexpected(value.first, kb);
        add_key(op.get(), name, value.first);
    });
    return op;
}

// Maps each form of path to a CMPI object path. The two bare names take the default namespace, the
// local paths bring their own, and the full paths add a host. An element that is no path at all is
// refused at the end.
Owned<CMPIObjectPath> Reader::path(pugi::xml_node p) {
    if (is(p, "INSTANCENAME"))
        return instance_name(p, defaultNs_, {});
    if (is(p, "CLASSNAME"))
        return own(native_new_CMPIObjectPath(defaultNs_.c_str(), required_attr(p, "NAME"), nullptr),
                   "a path");
    const Kids kids = kids_of(p);
    // The count must match exactly before the children are used: the longer forms hold the
    // namespace first and the name second.
    auto need = [&](std::size_t n) {
        if (kids.count != n)
            fail(CMPI_RC_ERR_FAILED, std::string("CIM-XML: ") + p.name() + " is incomplete",
                 kInvalid);
    };
    if (is(p, "LOCALINSTANCEPATH") || is(p, "LOCALCLASSPATH")) {
        need(2);
        if (!is(kids.first, "LOCALNAMESPACEPATH"))
            unexpected(kids.first, p);
        const std::string ns = local_namespace_path(kids.first);
        if (is(p, "LOCALINSTANCEPATH"))
            return instance_name(kids.second, ns, {});
        if (!is(kids.second, "CLASSNAME"))
            unexpected(kids.second, p);
        return own(
            native_new_CMPIObjectPath(ns.c_str(), required_attr(kids.second, "NAME"), nullptr),
            "a path");
    }
    if (is(p, "INSTANCEPATH") || is(p, "CLASSPATH")) {
        need(2);
        if (!is(kids.first, "NAMESPACEPATH"))
            unexpected(kids.first, p);
        const pugi::xml_node host = child(kids.first, "HOST");
        // Copied at once, since the view that text returns may lie in text_buffer_.
        const std::string host_name(text(host));
        const std::string ns = local_namespace_path(child(kids.first, "LOCALNAMESPACEPATH"));
        if (is(p, "INSTANCEPATH"))
            return instance_name(kids.second, ns, host_name);
        if (!is(kids.second, "CLASSNAME"))
            unexpected(kids.second, p);
        Owned<CMPIObjectPath> op =
            own(native_new_CMPIObjectPath(ns.c_str(), required_attr(kids.second, "NAME"), nullptr),
                "a path");
        op->ft->setHostname(op.get(), host_name.c_str());
        return op;
    }
    if (is(p, "OBJECTPATH")) {
        need(1);
        // OBJECTPATH is only a wrapper, so the path inside it is read by the same rules.
        return path(kids.first);
    }
    unexpected(p, p.parent());
}

Owned<CMPIObjectPath> Reader::value_reference(pugi::xml_node vr) {
    const Kids kids = kids_of(vr);
    // An OBJECTPATH is refused here although path would unwrap it: a reference must hold its path
    // directly.
    if (kids.count != 1 || is(kids.first, "OBJECTPATH"))
        fail(CMPI_RC_ERR_FAILED, "CIM-XML: VALUE.REFERENCE without exactly one path", kInvalid);
    return path(kids.first);
}

void Reader::setProperty(CMPIInstance *inst, pugi::xml_node p, PropertyForm form) {
    const std::array<const char *, 4> a =
        attrs<4>(p, {"NAME", "TYPE", "CLASSORIGIN", "EmbeddedObject"});
    const char *name = a[0];
    const char *origin = a[2];
    if (name == nullptr)
        missing(p, "NAME");
    const bool is_array = form == PropertyForm::Array;
    const bool is_ref = form == PropertyForm::Reference;
    // One pass over the children finds the value, what follows it, and the
    // qualifiers that mark an embedded object, wherever they stand.
    // Copies of p until set: a default handle is a call into pugixml.
    pugi::xml_node value_node = p, extra = p;
    const char *value_name = nullptr;
    bool more = false;
    bool qualified = false;
    // The first child element that is no QUALIFIER is the value. Of those after it only the first
    // is kept, as one is enough to refuse the property at the end.
    for (pugi::xml_node c = p.first_child(); c; c = c.next_sibling()) {
        const char *cn = c.name();
        if (!is_element(cn))
            continue;
        if (is_named(cn, "QUALIFIER")) {
            // Once one qualifier has marked the property, the rest are not looked into. References
            // are not marked this way.
            qualified = qualified || (!is_ref && embedding_of(c) != nullptr);
        } else if (value_name == nullptr) {
            value_node = c;
            value_name = cn;
        } else if (!more) {
            extra = c;
            more = true;
        }
    }
    const bool embedded_object = embeds(a[3]) || qualified;
    // The declared type is read first, so an unknown TYPE fails even for an embedded object. The
    // mark then wins: TYPE string with EmbeddedObject instance is stored as CMPI_instance.
    CMPIType type = is_ref ? static_cast<CMPIType>(CMPI_ref) : type_named(p, a[1]);
    if (embedded_object)
        type = CMPI_instance;
    auto set = [&](const CMPIValue *v, CMPIType t) { set_property(inst, name, origin, v, t); };
    auto set_data = [&](const OwnedData &d) {
        const CMPIData &data = d.get();
        set((data.state & CMPI_nullValue) ? nullptr : &data.value, data.type);
    };
    // A property without a value is still set, as null with its type, so that the instance shows
    // it was in the document.
    if (value_name == nullptr) {
        set(nullptr, absent_type(type, is_array));
        return;
    }
    const pugi::xml_node c = value_node;
    if (is_ref && is_named(value_name, "VALUE.REFERENCE")) {
        set_data(ref_data(value_reference(c)));
    } else if (is_array && is_named(value_name, "VALUE.ARRAY")) {
        set_data(value_array(c, type == CMPI_instance ? static_cast<CMPIType>(CMPI_null) : type,
                             embedded_object));
    } else if (!is_ref && !is_array && is_named(value_name, "VALUE")) {
        // Embedded objects need the detour through value, which parses their text as a document of
        // its own.
        if (embedded_object || type == CMPI_instance) {
            set_data(value(c, type, embedded_object));
        } else {
            // The common case, without an object in between.
            const std::string_view t = text(c);
            const Incoming in = read_simple(t, simple_type(t, type));
            set(in.ptr(), in.type);
        }
    } else {
        unexpected(c, p);
    }
    // Left until the value is stored, so a fault in the value is reported before the surplus
    // element.
    if (more)
        unexpected(extra, p);
}

Owned<CMPIInstance> Reader::instance(pugi::xml_node in, const CMPIObjectPath *p) {
    if (!is(in, "INSTANCE"))
        unexpected(in, in.parent());
    const char *cls = required_attr(in, "CLASSNAME");
    // Declared outside the block so that a path made here lives until the function returns; p
    // points into it while the instance is created.
    Owned<CMPIObjectPath> own_path;
    if (p == nullptr) {
        own_path = own(native_new_CMPIObjectPath(defaultNs_.c_str(), cls, nullptr), "a path");
        p = own_path.get();
    }
    Owned<CMPIInstance> inst =
        own(native_new_CMPIInstance(const_cast<CMPIObjectPath *>(p), nullptr), "an instance");
    for_each_element(in, [&](pugi::xml_node c, const char *cn) {
        // Qualifiers of the instance itself are dropped; those of a property are read in
        // setProperty.
        if (is_named(cn, "QUALIFIER"))
            return;
        const std::optional<PropertyForm> form = property_form(cn);
        if (!form)
            unexpected(c, in);
        setProperty(inst.get(), c, *form);
    });
    return inst;
}

// Finds the first child of the expected shape and skips the others, such as qualifiers. No such
// child gives nullopt, which differs from an empty VALUE.ARRAY with its empty list. The texts are
// copied, since the next call of text may overwrite the buffer.
std::optional<std::vector<std::string>> Reader::text_values(pugi::xml_node holder, bool is_array) {
    for (pugi::xml_node c : elements(holder)) {
        if (is(c, "VALUE") && !is_array)
            return std::vector<std::string>{std::string(text(c))};
        if (is(c, "VALUE.ARRAY") && is_array) {
            std::vector<std::string> values;
            for (pugi::xml_node v : elements(c)) {
                if (!is(v, "VALUE"))
                    unexpected(v, c);
                values.emplace_back(text(v));
            }
            return values;
        }
    }
    return std::nullopt;
}

CimQualifier Reader::qualifier(pugi::xml_node q) {
    CimQualifier out;
    out.name = required_attr(q, "NAME");
    out.type = declared_type(q, "TYPE");
    if (out.type == CMPI_null)
        out.type = CMPI_string;
    // A QUALIFIER has one element name for both shapes, so only its children tell whether it is an
    // array. This must be known before text_values looks for the matching child.
    for (pugi::xml_node e : elements(q)) out.is_array = out.is_array || is(e, "VALUE.ARRAY");
    out.value = text_values(q, out.is_array);
    out.propagated = flag(q, "PROPAGATED", false);
    // When absent, OVERRIDABLE and TOSUBCLASS count as true, the other three flags as false.
    out.overridable = flag(q, "OVERRIDABLE", true);
    out.to_subclass = flag(q, "TOSUBCLASS", true);
    out.to_instance = flag(q, "TOINSTANCE", false);
    out.translatable = flag(q, "TRANSLATABLE", false);
    return out;
}

CimClass Reader::klass(pugi::xml_node c) {
    if (!is(c, "CLASS"))
        unexpected(c, c.parent());
    CimClass out;
    out.name = required_attr(c, "NAME");
    if (const char *s = attr(c, "SUPERCLASS"))
        out.super_class = s;
    for (pugi::xml_node e : elements(c)) {
        if (is(e, "QUALIFIER")) {
            out.qualifiers.push_back(qualifier(e));
        } else if (is(e, "PROPERTY") || is(e, "PROPERTY.ARRAY") || is(e, "PROPERTY.REFERENCE")) {
            CimProperty p;
            p.name = required_attr(e, "NAME");
            p.is_array = is(e, "PROPERTY.ARRAY");
            // A reference needs no TYPE attribute, since its element name says what it is; other
            // properties without one are refused.
            if (is(e, "PROPERTY.REFERENCE")) {
                p.type = CMPI_ref;
                if (const char *rc = attr(e, "REFERENCECLASS"))
                    p.reference_class = rc;
            } else {
                p.type = declared_type(e, "TYPE");
                if (p.type == CMPI_null)
                    fail(CMPI_RC_ERR_FAILED,
                         "CIM-XML: property " + p.name + " of class " + out.name + " has no TYPE",
                         kInvalid);
            }
            p.array_size = array_size(e);
            if (const char *o = attr(e, "CLASSORIGIN"))
                p.class_origin = o;
            // The attribute wins and is kept as written. Without it the qualifiers decide, but
            // only for a string property, the type in which embedded objects are carried.
            if (const char *eo = attr(e, "EmbeddedObject"))
                p.embedded_object = eo;
            else if (const char *q = p.type == CMPI_string ? embedded_qualifier(e) : nullptr)
                p.embedded_object = q;
            p.propagated = flag(e, "PROPAGATED", false);
            for (pugi::xml_node q : elements(e))
                if (is(q, "QUALIFIER"))
                    p.qualifiers.push_back(qualifier(q));
            if (p.type != CMPI_ref)
                p.default_value = text_values(e, p.is_array);
            out.properties.push_back(std::move(p));
        } else if (is(e, "METHOD")) {
            CimMethod m;
            m.name = required_attr(e, "NAME");
            // Unlike a property or a parameter, a method may lack a TYPE; its type is then
            // CMPI_null.
            m.type = declared_type(e, "TYPE");
            if (const char *o = attr(e, "CLASSORIGIN"))
                m.class_origin = o;
            m.propagated = flag(e, "PROPAGATED", false);
            for (pugi::xml_node pe : elements(e)) {
                if (is(pe, "QUALIFIER")) {
                    m.qualifiers.push_back(qualifier(pe));
                    continue;
                }
                CimParameter p;
                // Read before the kind of parameter is known, so that the messages below can name
                // it.
                p.name = required_attr(pe, "NAME");
                if (is(pe, "PARAMETER") || is(pe, "PARAMETER.ARRAY")) {
                    p.type = declared_type(pe, "TYPE");
                    if (p.type == CMPI_null)
                        fail(CMPI_RC_ERR_FAILED, "CIM-XML: parameter " + p.name + " has no TYPE",
                             kInvalid);
                    p.is_array = is(pe, "PARAMETER.ARRAY");
                } else if (is(pe, "PARAMETER.REFERENCE") || is(pe, "PARAMETER.REFARRAY")) {
                    p.type = CMPI_ref;
                    p.is_array = is(pe, "PARAMETER.REFARRAY");
                    if (const char *rc = attr(pe, "REFERENCECLASS"))
                        p.reference_class = rc;
                } else {
                    unexpected(pe, e);
                }
                p.array_size = array_size(pe);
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

OwnedData Reader::param_value(pugi::xml_node pv) {
    CMPIType type = declared_type(pv, "PARAMTYPE");
    // Either the attribute or the type itself marks an embedded object, and both then lead to
    // CMPI_instance.
    const bool embedded_object = embedded_attr(pv) || type == CMPI_instance;
    if (embedded_object)
        type = CMPI_instance;
    const std::vector<pugi::xml_node> kids = elements(pv);
    // A parameter without a child is a null of its declared type, which is CMPI_null if none was
    // given.
    if (kids.empty())
        return null_data(type);
    if (kids.size() > 1)
        unexpected(kids[1], pv);
    // From here the child's element name decides how the value is read. The declared type only
    // guides VALUE and VALUE.ARRAY; references, instances and names carry their own.
    const pugi::xml_node c = kids[0];
    if (is(c, "VALUE"))
        return value(c, type, embedded_object);
    if (is(c, "VALUE.ARRAY"))
        return value_array(c, embedded_object ? static_cast<CMPIType>(CMPI_null) : type,
                           embedded_object);
    if (is(c, "VALUE.REFERENCE"))
        return ref_data(value_reference(c));
    if (is(c, "VALUE.REFARRAY"))
        return ref_array(c);
    if (is(c, "INSTANCE"))
        return instance_data(instance(c, nullptr));
    if (is(c, "CLASSNAME") || is(c, "INSTANCENAME"))
        return ref_data(path(c));
    unexpected(c, pv);
}

OwnedData Reader::class_name(pugi::xml_node cn) { return ref_data(path(cn)); }

}  // namespace xcu::cimxml::detail
