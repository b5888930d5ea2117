/*
 * Parses a CIM-XML answer with pugixml and builds native CMPI objects from its elements. The
 * constructor loads the document and limits its depth; expectResponse then finds the response
 * element, turns a server ERROR into a Failure and stores the node that the result methods read,
 * so it has to run before them. Those methods walk the children and call the recursive builders in
 * Impl for paths, values, instances and classes. Impl also holds the request's namespace, used for
 * paths that bring none, and the count of open embedded instances.
 */
#include "answer_reader.hpp"

#include "const_class.hpp"
#include "failure.hpp"
#include "limits.hpp"

#include <xcunative.h>

#include <pugixml.hpp>
#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

namespace cimclient {

namespace {

using pugi::xml_node;

// pugixml gives a null node an empty name, so a missing child just fails the comparison and
// callers need no null test of their own.
bool is(const xml_node &n, const char *name) { return std::strcmp(n.name(), name) == 0; }

// Keeps messages short: a text of 50 bytes shows its first 40 followed by three dots, one of 40
// bytes is shown whole.
std::string quoted(std::string_view s) {
    constexpr size_t kShown = 40;
    std::string q = "'";
    q += s.substr(0, kShown);
    if (s.size() > kShown)
        q += "...";
    return q + "'";
}

// Attribute names compare without regard to case, as sfcc and Pegasus do.
const char *attrOf(const xml_node &n, const char *name) {
    for (pugi::xml_attribute a : n.attributes())
        if (strcasecmp(a.name(), name) == 0)
            return a.value();
    return nullptr;
}

// An empty attribute counts as missing, so the result is never an empty string. Use attrOf where
// absence is allowed.
std::string requiredAttr(const xml_node &n, const char *name) {
    const char *v = attrOf(n, name);
    if (v == nullptr || *v == '\0')
        malformed(std::string(n.name()) + " without " + name);
    return v;
}

// All character data of an element (text and CDATA sections).
std::string textOf(const xml_node &n) {
    // A value can be split over several nodes, for example text followed by a CDATA section, so
    // the pieces are joined in document order. A null node gives an empty string.
    std::string s;
    for (xml_node c : n.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            s += c.value();
    return s;
}

// The result is a view into the caller's text and must not outlive it. The casts are needed
// because isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Skips text between the elements, so counts and indexes of the result refer to elements alone. A
// null node gives an empty list.
std::vector<xml_node> elements(const xml_node &n) {
    std::vector<xml_node> v;
    for (xml_node c : n.children())
        if (c.type() == pugi::node_element)
            v.push_back(c);
    return v;
}

// The parameter what serves the message only; the caller still has to check the name of the child
// it gets.
xml_node onlyChild(const xml_node &n, const char *what) {
    std::vector<xml_node> kids = elements(n);
    if (kids.size() != 1)
        malformed(std::string(n.name()) + " must hold one " + what);
    return kids.front();
}

CMPIType typeFromName(std::string_view name) {
    static const struct {
        const char *name;
        CMPIType type;
    } table[] = {{"boolean", CMPI_boolean}, {"char16", CMPI_char16},   {"real32", CMPI_real32},
                 {"real64", CMPI_real64},   {"uint8", CMPI_uint8},     {"uint16", CMPI_uint16},
                 {"uint32", CMPI_uint32},   {"uint64", CMPI_uint64},   {"sint8", CMPI_sint8},
                 {"sint16", CMPI_sint16},   {"sint32", CMPI_sint32},   {"sint64", CMPI_sint64},
                 {"string", CMPI_string},   {"datetime", CMPI_dateTime}, {"reference", CMPI_ref}};
    for (const auto &e : table)
        if (name.size() == std::strlen(e.name) && strncasecmp(name.data(), e.name, name.size()) == 0)
            return e.type;
    malformed("unknown type " + quoted(name));
}

// Reads sign, optional 0x prefix and magnitude separately, then fits the magnitude into T. For "
// -0x10 " the trimmed text gives negative, base 16 and magnitude 16, so the result is -16.
template <class T>
T parseInteger(std::string_view text) {
    std::string_view s = trim(text);
    const std::string_view shown = s;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    unsigned long long magnitude = 0;
    // For an unsigned target from_chars accepts no sign, so a second one as in "--5" fails here.
    // The test of end rejects trailing characters such as in "12a".
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        malformed("integer value " + quoted(shown));
    if (negative) {
        // Only a non-zero magnitude is refused, so "-0" is a valid 0 for unsigned types.
        if (!std::numeric_limits<T>::is_signed && magnitude != 0)
            malformed("negative value " + quoted(shown) + " for an unsigned type");
        // The negative range reaches one further than the positive: for sint8 the limit is 127 + 1
        // = 128, so -128 passes and -129 does not.
        const unsigned long long limit =
            static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ull;
        if (magnitude > limit)
            malformed("value " + quoted(shown) + " out of range");
        // Subtracting 1 before negating avoids overflow at the lowest value: magnitude 128 gives
        // -127 - 1 = -128. For magnitude 0 the subtraction wraps, the cast gives -1, and 1 - 1 is
        // 0 again.
        return static_cast<T>(-static_cast<long long>(magnitude - 1) - 1);
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        malformed("value " + quoted(shown) + " out of range");
    return static_cast<T>(magnitude);
}

template <class T>
T parseReal(std::string_view text) {
    std::string_view s = trim(text);
    const std::string_view shown = s;
    // from_chars accepts a leading minus but no plus, so the plus is dropped here.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    // from_chars ignores the process locale, so the decimal separator is a point whatever locale
    // the program has set.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        malformed("real value " + quoted(shown));
    return static_cast<T>(v);
}

// Accepts the two words in any case, with white space around them; numbers such as "1" are
// malformed.
bool parseBoolean(std::string_view text) {
    std::string_view s = trim(text);
    if (s.size() == 4 && strncasecmp(s.data(), "true", 4) == 0)
        return true;
    if (s.size() == 5 && strncasecmp(s.data(), "false", 5) == 0)
        return false;
    malformed("boolean value " + quoted(s));
}

// One UTF-8 character of the Basic Multilingual Plane (empty: 0).
CMPIChar16 parseChar16(std::string_view s) {
    // The text is not trimmed, because a single space is itself a valid character.
    if (s.empty())
        return 0;
    const auto *u = reinterpret_cast<const unsigned char *>(s.data());
    unsigned cp = 0;
    size_t len = 0;
    if (u[0] < 0x80) {
        cp = u[0];
        len = 1;
    } else if ((u[0] & 0xE0) == 0xC0 && s.size() >= 2) {
        // Joins the payload bits of the two bytes: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        cp = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
        len = 2;
    } else if ((u[0] & 0xF0) == 0xE0 && s.size() >= 3) {
        cp = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
        len = 3;
    }
    // len stays 0 for lead bytes that fit none of the forms above, such as those of four-byte
    // characters, which do not fit into 16 bits. The second test rejects text after the first
    // character.
    if (len == 0 || len != s.size())
        malformed("char16 value " + quoted(s));
    return static_cast<CMPIChar16>(cp);
}

// Turns the text of one element into a value of a known type. Numbers, booleans and datetimes
// ignore surrounding white space, while strings and char16 keep it as part of the value.
Held simple(CMPIType type, const std::string &text) {
    CMPIData d{};
    d.type = type;
    switch (type) {
    case CMPI_boolean: d.value.boolean = parseBoolean(text); break;
    case CMPI_char16: d.value.char16 = parseChar16(text); break;
    case CMPI_real32: d.value.real32 = parseReal<CMPIReal32>(text); break;
    case CMPI_real64: d.value.real64 = parseReal<CMPIReal64>(text); break;
    case CMPI_uint8: d.value.uint8 = parseInteger<CMPIUint8>(text); break;
    case CMPI_uint16: d.value.uint16 = parseInteger<CMPIUint16>(text); break;
    case CMPI_uint32: d.value.uint32 = parseInteger<CMPIUint32>(text); break;
    case CMPI_uint64: d.value.uint64 = parseInteger<CMPIUint64>(text); break;
    case CMPI_sint8: d.value.sint8 = parseInteger<CMPISint8>(text); break;
    case CMPI_sint16: d.value.sint16 = parseInteger<CMPISint16>(text); break;
    case CMPI_sint32: d.value.sint32 = parseInteger<CMPISint32>(text); break;
    case CMPI_sint64: d.value.sint64 = parseInteger<CMPISint64>(text); break;
    case CMPI_string:
        d.value.string = own(native_new_CMPIString(text.c_str(), nullptr)).release();
        break;
    case CMPI_dateTime: {
        const std::string t(trim(text));
        CMPIStatus st{};
        d.value.dateTime = native_new_CMPIDateTime_fromChars(t.c_str(), &st);
        // A null result has two causes that must stay apart: lack of memory, and text that is no
        // CIM datetime, which is the server's fault.
        if (d.value.dateTime == nullptr) {
            if (st.rc == CMPI_RC_ERROR_SYSTEM)
                throw std::bad_alloc();
            malformed("datetime value " + quoted(t));
        }
        break;
    }
    // Array, reference and instance types end here; they have builders of their own in Impl.
    default: malformed("value of type " + std::to_string(type) + " where a simple value belongs");
    }
    return Held(d);
}

bool looksInteger(std::string_view s) {
    s = trim(s);
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    // 20 digits are as many as the largest uint64, 18446744073709551615, has. Longer runs of
    // digits do not count as integers; parseInteger checks the exact range later.
    if (s.empty() || s.size() > 20)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool looksBoolean(std::string_view s) {
    s = trim(s);
    return (s.size() == 4 && strncasecmp(s.data(), "true", 4) == 0) ||
           (s.size() == 5 && strncasecmp(s.data(), "false", 5) == 0);
}

// The type of an untyped value: signed or unsigned integer, boolean, else string.
CMPIType guessType(std::string_view s) {
    if (looksInteger(s)) {
        std::string_view t = trim(s);
        // An explicit sign selects the signed type: "5" becomes uint64, while "-5" and "+5" become
        // sint64.
        return t.front() == '-' || t.front() == '+' ? CMPI_sint64 : CMPI_uint64;
    }
    if (looksBoolean(s))
        return CMPI_boolean;
    return CMPI_string;
}

// A null value still carries its type, so a property or parameter without a value can be stored
// with the type that was declared for it.
Held nullOf(CMPIType type) {
    CMPIData d{};
    d.type = type;
    d.state = CMPI_nullValue;
    return Held(d);
}

// The element's type is passed along with its value, so it has to suit the type the array was
// created with. A failure is reported as lack of memory.
void setArrayElement(CMPIArray *ar, CMPICount i, const Held &v) {
    CMPIStatus st = ar->ft->setElementAt(ar, i, &v.data().value, v.data().type);
    if (st.rc != CMPI_RC_OK)
        throw std::bad_alloc();
}

}  // namespace

// State of one answer. The xml_node handles, response included, point into doc and are valid only
// while doc lives, which is why both are kept together.
struct AnswerReader::Impl {
    pugi::xml_document doc;
    std::string ns;
    xml_node response;  // IMETHODRESPONSE or METHODRESPONSE
    // Number of embedded instances being parsed at this moment, not the number met so far.
    int embedding = 0;

    // ---- Paths ------------------------------------------------------------

    std::string localNamespace(const xml_node &n) {
        // Joins the parts with slashes: NAMESPACE elements root and cimv2 give "root/cimv2". A
        // null node gives an empty string, which instancePath replaces with the request's
        // namespace.
        std::string s;
        for (xml_node c : elements(n)) {
            if (!is(c, "NAMESPACE"))
                malformed("LOCALNAMESPACEPATH holds " + std::string(c.name()));
            if (!s.empty())
                s += '/';
            s += requiredAttr(c, "NAME");
        }
        return s;
    }

    // NAMESPACEPATH: host and namespace.
    std::pair<std::string, std::string> namespacePath(const xml_node &n) {
        xml_node host = n.child("HOST");
        xml_node local = n.child("LOCALNAMESPACEPATH");
        if (!local)
            malformed("NAMESPACEPATH without LOCALNAMESPACEPATH");
        // HOST may be missing: its text is then empty and newPath sets no host name.
        return {std::string(trim(textOf(host))), localNamespace(local)};
    }

    Owned<CMPIObjectPath> newPath(const std::string &nameSpace, const std::string &cls, const std::string &host) {
        Owned<CMPIObjectPath> p = own(native_new_CMPIObjectPath(nameSpace.c_str(), cls.c_str(), nullptr));
        if (!host.empty())
            p->ft->setHostname(p.get(), host.c_str());
        return p;
    }

    Held keyValue(const xml_node &kv) {
        const char *vt = attrOf(kv, "VALUETYPE");
        const char *tn = attrOf(kv, "TYPE");
        const std::string text = textOf(kv);
        // TYPE is more exact than VALUETYPE and wins when both are present. With neither, the key
        // is a string.
        if (tn && *tn) {
            const CMPIType t = typeFromName(tn);
            if (t == CMPI_ref)
                malformed("KEYVALUE of type reference");
            return simple(t, text);
        }
        if (vt == nullptr || strcasecmp(vt, "string") == 0)
            return simple(CMPI_string, text);
        if (strcasecmp(vt, "boolean") == 0)
            return simple(CMPI_boolean, text);
        if (strcasecmp(vt, "numeric") == 0) {
            // VALUETYPE says only that the key is a number, so its text decides: "7" becomes
            // uint64, "-7" sint64 and "1.5" real64.
            const std::string_view t = trim(text);
            if (looksInteger(t))
                return simple(t.front() == '-' || t.front() == '+' ? CMPI_sint64 : CMPI_uint64, text);
            return simple(CMPI_real64, text);
        }
        malformed("KEYVALUE VALUETYPE " + quoted(vt));
    }

    // Builds a path with its keys. A key may itself be a reference, so this method, reference and
    // instancePath call each other; depth counts those levels and bounds the recursion.
    Owned<CMPIObjectPath> instanceName(const xml_node &n, const std::string &nameSpace, const std::string &host,
                                       int depth) {
        if (depth > kMaxDepth)
            malformed("references nested too deeply");
        if (!is(n, "INSTANCENAME"))
            malformed("expected INSTANCENAME, found " + std::string(n.name()));
        Owned<CMPIObjectPath> p = newPath(nameSpace, requiredAttr(n, "CLASSNAME"), host);
        for (xml_node kb : elements(n)) {
            if (!is(kb, "KEYBINDING"))
                malformed("INSTANCENAME holds " + std::string(kb.name()) + " (only named keys are supported)");
            const std::string name = requiredAttr(kb, "NAME");
            // A KEYBINDING carries one value, either a plain one or a reference to another object.
            xml_node v = onlyChild(kb, "KEYVALUE or VALUE.REFERENCE");
            Held key;
            if (is(v, "KEYVALUE"))
                key = keyValue(v);
            else if (is(v, "VALUE.REFERENCE"))
                key = reference(v, depth + 1);
            else
                malformed("KEYBINDING holds " + std::string(v.name()));
            CMPIStatus st = p->ft->addKey(p.get(), name.c_str(), &key.data().value, key.data().type);
            if (st.rc != CMPI_RC_OK)
                throw std::bad_alloc();
        }
        return p;
    }

    // Accepts the path forms of instances and classes. A namespace in the element wins over the
    // request's; forms without one, INSTANCENAME and CLASSNAME, take the request's. A missing
    // inner element is a null node and is refused by the check it is passed to.
    Owned<CMPIObjectPath> instancePath(const xml_node &n, int depth) {
        if (is(n, "INSTANCEPATH")) {
            auto [host, nameSpace] = namespacePath(n.child("NAMESPACEPATH"));
            return instanceName(n.child("INSTANCENAME"), nameSpace.empty() ? ns : nameSpace, host, depth);
        }
        if (is(n, "LOCALINSTANCEPATH")) {
            const std::string nameSpace = localNamespace(n.child("LOCALNAMESPACEPATH"));
            return instanceName(n.child("INSTANCENAME"), nameSpace.empty() ? ns : nameSpace, "", depth);
        }
        if (is(n, "INSTANCENAME"))
            return instanceName(n, ns, "", depth);
        if (is(n, "CLASSPATH")) {
            auto [host, nameSpace] = namespacePath(n.child("NAMESPACEPATH"));
            return newPath(nameSpace.empty() ? ns : nameSpace, requiredAttr(n.child("CLASSNAME"), "NAME"), host);
        }
        if (is(n, "LOCALCLASSPATH")) {
            const std::string nameSpace = localNamespace(n.child("LOCALNAMESPACEPATH"));
            return newPath(nameSpace.empty() ? ns : nameSpace, requiredAttr(n.child("CLASSNAME"), "NAME"), "");
        }
        if (is(n, "CLASSNAME"))
            return newPath(ns, requiredAttr(n, "NAME"), "");
        malformed("expected an object path, found " + std::string(n.name()));
    }

    // The depth is handed on unchanged; instanceName raises it when it goes down into a key.
    Held reference(const xml_node &valueRef, int depth) {
        Owned<CMPIObjectPath> p = instancePath(onlyChild(valueRef, "path"), depth);
        CMPIData d{};
        d.type = CMPI_ref;
        d.value.ref = p.release();
        return Held(d);
    }

    // ---- Values -----------------------------------------------------------

    bool embeddedMarked(const xml_node &n) {
        const char *e = attrOf(n, "EMBEDDEDOBJECT");
        // Another value of the attribute does not decide the matter; the qualifiers are still
        // consulted.
        if (e && (strcasecmp(e, "instance") == 0 || strcasecmp(e, "object") == 0))
            return true;
        for (xml_node q : n.children("QUALIFIER")) {
            const char *qn = attrOf(q, "NAME");
            // EmbeddedInstance counts by its presence, EmbeddedObject only when its value is true.
            // looksBoolean runs first because parseBoolean would throw on a missing or odd value.
            if (qn && (strcasecmp(qn, "EmbeddedInstance") == 0 ||
                       (strcasecmp(qn, "EmbeddedObject") == 0 && looksBoolean(textOf(q.child("VALUE"))) &&
                        parseBoolean(textOf(q.child("VALUE"))))))
                return true;
        }
        return false;
    }

    // An embedded instance: the value's text is an INSTANCE of its own.
    Held embedded(const std::string &text) {
        // The nested document is escaped text, a single text node to the outer document, so
        // checkDepth cannot see this nesting. The counter bounds it instead.
        if (embedding >= kMaxEmbedding)
            malformed("embedded instances nested too deeply");
        pugi::xml_document inner;
        pugi::xml_parse_result r = inner.load_buffer(text.data(), text.size(), pugi::parse_default);
        if (!r)
            malformed(std::string("embedded instance: ") + r.description());
        // The inner text is a document of its own and needs its own depth check before the
        // recursive builders walk it.
        checkDepth(inner);
        xml_node root = inner.document_element();
        if (!is(root, "INSTANCE"))
            malformed("embedded object " + quoted(root.name()) + " is not an INSTANCE");
        ++embedding;
        // Lowers the counter on every way out, exceptions included, so that sibling values start
        // from the right level.
        struct Leave {
            int &e;
            ~Leave() { --e; }
        } leave{embedding};
        CMPIData d{};
        d.type = CMPI_instance;
        // An embedded instance gets an empty namespace rather than the request's. The inner
        // document may go away afterwards, since the result is a native object and no longer
        // refers to its nodes.
        d.value.inst = instance(root, "").release();
        return Held(d);
    }

    // Builds one value. The test for VALUE.NULL comes first, so a null is kept apart from an empty
    // VALUE, which is an empty string for type string.
    Held scalar(const xml_node &v, CMPIType type, bool embed) {
        if (is(v, "VALUE.NULL"))
            return nullOf(type);
        if (!is(v, "VALUE"))
            malformed("expected VALUE, found " + std::string(v.name()));
        if (embed)
            return embedded(textOf(v));
        return simple(type, textOf(v));
    }

    Held array(const xml_node &va, CMPIType type, bool embed) {
        if (!is(va, "VALUE.ARRAY"))
            malformed("expected VALUE.ARRAY, found " + std::string(va.name()));
        std::vector<xml_node> items = elements(va);
        // Embedded objects are declared as strings but become instances here, so the array is
        // created with the instance type.
        const CMPIType elem = embed ? CMPI_instance : type;
        Owned<CMPIArray> ar = own(native_new_CMPIArray(static_cast<CMPICount>(items.size()), elem, nullptr));
        for (size_t i = 0; i < items.size(); ++i) {
            Held e = scalar(items[i], elem, embed);
            // A new array starts with null elements, so nulls are just skipped and keep their
            // place: for 1, null, 3 the array has size 3 and index 1 stays null.
            if (!(e.data().state & CMPI_nullValue))
                setArrayElement(ar.get(), static_cast<CMPICount>(i), e);
        }
        CMPIData d{};
        // Readers of the value recognise an array by this bit added to the element type.
        d.type = static_cast<CMPIType>(elem | CMPI_ARRAY);
        d.value.array = ar.release();
        return Held(d);
    }

    Held refArray(const xml_node &va, int depth) {
        std::vector<xml_node> items = elements(va);
        Owned<CMPIArray> ar = own(native_new_CMPIArray(static_cast<CMPICount>(items.size()), CMPI_ref, nullptr));
        for (size_t i = 0; i < items.size(); ++i) {
            // The element is already null in the new array; skipping it keeps the positions of the
            // others.
            if (is(items[i], "VALUE.NULL"))
                continue;
            if (!is(items[i], "VALUE.REFERENCE"))
                malformed("VALUE.REFARRAY holds " + std::string(items[i].name()));
            setArrayElement(ar.get(), static_cast<CMPICount>(i), reference(items[i], depth));
        }
        CMPIData d{};
        d.type = CMPI_refA;
        d.value.array = ar.release();
        return Held(d);
    }

    // An untyped VALUE or VALUE.ARRAY (GetProperty).
    Held guessed(const xml_node &v) {
        if (is(v, "VALUE"))
            return simple(guessType(textOf(v)), textOf(v));
        std::vector<xml_node> items = elements(v);
        CMPIType t = CMPI_null;
        for (const xml_node &i : items) {
            if (is(i, "VALUE.NULL"))
                continue;
            const CMPIType g = guessType(textOf(i));
            // One type has to serve the whole array. Equal guesses keep theirs, differing ones
            // fall back to string: 1 and 2 give uint64, but 1 and -2 give uint64 and sint64 and
            // therefore string.
            t = t == CMPI_null || t == g ? g : CMPI_string;
        }
        // An array that is empty or holds only nulls gives no hint of its type and is treated as
        // strings.
        return array(v, t == CMPI_null ? CMPI_string : t, false);
    }

    // A typed value of a PARAMVALUE or RETURNVALUE; the null value without a child.
    Held typedValue(const xml_node &holder, bool embed, int depth) {
        const char *tn = attrOf(holder, "PARAMTYPE");
        std::vector<xml_node> kids = elements(holder);
        // Nothing inside the element means null, with the declared type if there is one.
        if (kids.empty())
            return nullOf(tn && *tn ? typeFromName(tn) : CMPI_null);
        if (kids.size() != 1)
            malformed(std::string(holder.name()) + " holds more than one value");
        xml_node v = kids.front();
        // References are recognised by their element, whatever PARAMTYPE says or if it is missing.
        if (is(v, "VALUE.REFERENCE"))
            return reference(v, depth);
        if (is(v, "VALUE.REFARRAY"))
            return refArray(v, depth);
        // Without a declared type the text decides, unless the holder is marked as embedded, which
        // already fixes the type as instance.
        if (!(tn && *tn) && !embed)
            return guessed(v);
        const CMPIType t = embed ? CMPI_instance : typeFromName(tn);
        if (t == CMPI_ref)
            malformed(std::string(holder.name()) + " of type reference without VALUE.REFERENCE");
        return is(v, "VALUE.ARRAY") ? array(v, t, embed) : scalar(v, t, embed);
    }

    // ---- Instances --------------------------------------------------------

    void property(CMPIInstance *inst, const xml_node &p) {
        const std::string name = requiredAttr(p, "NAME");
        Held v;
        if (is(p, "PROPERTY.REFERENCE")) {
            xml_node r = p.child("VALUE.REFERENCE");
            // A reference property without a value is kept as a null of type reference instead of
            // being left out.
            v = r ? reference(r, 0) : nullOf(CMPI_ref);
        } else {
            const bool embed = embeddedMarked(p);
            const char *tn = attrOf(p, "TYPE");
            // The embedded mark outranks TYPE, and a property without TYPE counts as a string.
            const CMPIType t = embed ? CMPI_instance : (tn && *tn ? typeFromName(tn) : CMPI_string);
            if (t == CMPI_ref)
                malformed("property " + quoted(name) + " of type reference outside PROPERTY.REFERENCE");
            const bool isArray = is(p, "PROPERTY.ARRAY");
            xml_node val = isArray ? p.child("VALUE.ARRAY") : p.child("VALUE");
            // No value element means a null property. An empty VALUE.ARRAY is different: it gives
            // an array without elements.
            if (!val)
                v = nullOf(isArray ? static_cast<CMPIType>(t | CMPI_ARRAY) : t);
            else
                v = isArray ? array(val, t, embed) : scalar(val, t, embed);
        }
        const CMPIData &d = v.data();
        CMPIStatus st = inst->ft->setProperty(inst, name.c_str(), (d.state & CMPI_nullValue) ? nullptr : &d.value,
                                              d.type);
        if (st.rc != CMPI_RC_OK)
            throw std::bad_alloc();
    }

    // Builds an instance from its class name and property elements. Its path has no keys at this
    // point, because INSTANCE does not carry them; instanceWithPath and singleInstance set the
    // full path afterwards.
    Owned<CMPIInstance> instance(const xml_node &n, const std::string &nameSpace) {
        if (!is(n, "INSTANCE"))
            malformed("expected INSTANCE, found " + std::string(n.name()));
        Owned<CMPIObjectPath> cls = newPath(nameSpace, requiredAttr(n, "CLASSNAME"), "");
        Owned<CMPIInstance> inst = own(native_new_CMPIInstance(cls.get(), nullptr));
        for (xml_node c : elements(n)) {
            // Qualifiers of the instance are passed over; the result has no place for them.
            if (is(c, "QUALIFIER"))
                continue;
            if (is(c, "PROPERTY") || is(c, "PROPERTY.ARRAY") || is(c, "PROPERTY.REFERENCE"))
                property(inst.get(), c);
            else
                malformed("INSTANCE holds " + std::string(c.name()));
        }
        return inst;
    }

    Owned<CMPIInstance> instanceWithPath(const xml_node &pathNode, const xml_node &instNode) {
        Owned<CMPIObjectPath> path = instancePath(pathNode, 0);
        // The instance is first created in the namespace of its path. The request's namespace
        // steps in if the path has none.
        CMPIString *pns = path->ft->getNameSpace(path.get(), nullptr);
        Owned<CMPIInstance> inst = instance(instNode, pns && pns->hdl ? static_cast<const char *>(pns->hdl) : ns);
        // This adds what the bare instance lacks, such as the keys and the host.
        CMPIStatus st = inst->ft->setObjectPath(inst.get(), path.get());
        if (st.rc != CMPI_RC_OK)
            throw std::bad_alloc();
        return inst;
    }

    // Any of the forms in which servers hand out an instance.
    Owned<CMPIInstance> anyInstance(const xml_node &n) {
        if (is(n, "INSTANCE"))
            return instance(n, ns);
        // VALUE.NAMEDOBJECT comes in two shapes. Without an INSTANCENAME it holds just the object,
        // so it is handled like VALUE.OBJECT.
        if (is(n, "VALUE.OBJECT") || (is(n, "VALUE.NAMEDOBJECT") && !n.child("INSTANCENAME")))
            return instance(onlyChild(n, "INSTANCE"), ns);
        std::vector<xml_node> kids = elements(n);
        // These wrappers hold a path followed by the object, so the order of the two children
        // matters below.
        if ((is(n, "VALUE.NAMEDINSTANCE") || is(n, "VALUE.NAMEDOBJECT") || is(n, "VALUE.OBJECTWITHPATH") ||
             is(n, "VALUE.INSTANCEWITHPATH") || is(n, "VALUE.OBJECTWITHLOCALPATH")) &&
            kids.size() == 2) {
            if (is(kids[1], "CLASS"))
                malformed("a class where an instance belongs");
            return instanceWithPath(kids[0], kids[1]);
        }
        malformed("expected an instance, found " + std::string(n.name()));
    }

    // ---- Classes ----------------------------------------------------------

    void qualifiers(CMPIArgs *into, const xml_node &n) {
        for (xml_node q : n.children("QUALIFIER")) {
            const std::string name = requiredAttr(q, "NAME");
            const char *tn = attrOf(q, "TYPE");
            const CMPIType t = tn && *tn ? typeFromName(tn) : CMPI_string;
            // Starts as a typed null, which remains if the qualifier has neither VALUE nor
            // VALUE.ARRAY.
            Held v = nullOf(t);
            if (xml_node val = q.child("VALUE"))
                v = simple(t, textOf(val));
            else if (xml_node va = q.child("VALUE.ARRAY"))
                v = array(va, t, false);
            const CMPIData &d = v.data();
            into->ft->addArg(into, name.c_str(), (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
        }
    }

    // Collects the parts of a class in ClassData. Values and types go into the argument lists,
    // while qualifiers and parameters go into propertyInfo and methodInfo under the same name.
    Owned<CMPIConstClass> cimClass(const xml_node &n) {
        if (!is(n, "CLASS"))
            malformed("expected CLASS, found " + std::string(n.name()));
        ClassData data = newClassData(requiredAttr(n, "NAME"));
        qualifiers(data.qualifiers.get(), n);
        for (xml_node c : elements(n)) {
            if (is(c, "QUALIFIER"))
                continue;
            const std::string name = requiredAttr(c, "NAME");
            Owned<CMPIArgs> quals = own(native_new_CMPIArgs(nullptr));
            qualifiers(quals.get(), c);
            if (is(c, "PROPERTY") || is(c, "PROPERTY.ARRAY") || is(c, "PROPERTY.REFERENCE")) {
                // property() writes to an instance, so a scratch one without a class receives the
                // value, which is then read back with its type. holder has to live until addArg
                // below has run.
                Owned<CMPIInstance> holder = own(native_new_CMPIInstance(nullptr, nullptr));
                property(holder.get(), c);
                CMPIData d = holder->ft->getProperty(holder.get(), name.c_str(), nullptr);
                data.properties->ft->addArg(data.properties.get(), name.c_str(),
                                            (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
                // A property has no parameters, hence the null pointer in the place where a method
                // has its list.
                data.propertyInfo.push_back(ClassFeature{name, std::move(quals), nullptr});
            } else if (is(c, "METHOD")) {
                const char *tn = attrOf(c, "TYPE");
                const CMPIType rt = tn && *tn ? typeFromName(tn) : CMPI_null;
                // A method has no value; the type of this null argument carries its return type,
                // CMPI_null if none is declared.
                data.methods->ft->addArg(data.methods.get(), name.c_str(), nullptr, rt);
                Owned<CMPIArgs> params = own(native_new_CMPIArgs(nullptr));
                for (xml_node p : elements(c)) {
                    if (is(p, "QUALIFIER"))
                        continue;
                    const std::string pname = requiredAttr(p, "NAME");
                    // The reference forms have no TYPE to read, so reference is the starting point
                    // and the typed forms replace it.
                    CMPIType pt = CMPI_ref;
                    if (is(p, "PARAMETER") || is(p, "PARAMETER.ARRAY"))
                        pt = typeFromName(requiredAttr(p, "TYPE"));
                    else if (!is(p, "PARAMETER.REFERENCE") && !is(p, "PARAMETER.REFARRAY"))
                        malformed("METHOD holds " + std::string(p.name()));
                    // The array forms add the array bit: PARAMETER.ARRAY of type uint8 gives
                    // CMPI_uint8 with CMPI_ARRAY set.
                    if (is(p, "PARAMETER.ARRAY") || is(p, "PARAMETER.REFARRAY"))
                        pt = static_cast<CMPIType>(pt | CMPI_ARRAY);
                    params->ft->addArg(params.get(), pname.c_str(), nullptr, pt);
                }
                data.methodInfo.push_back(ClassFeature{name, std::move(quals), std::move(params)});
            } else {
                malformed("CLASS holds " + std::string(c.name()));
            }
        }
        return makeConstClass(std::move(data));
    }

    // ---- Envelope ---------------------------------------------------------

    static void checkDepth(const pugi::xml_document &d) {
        struct Walker : pugi::xml_tree_walker {
            bool deep = false;
            bool for_each(xml_node &) override {
                if (depth() > kMaxDepth) {
                    deep = true;
                    // Returning false ends the traversal at the first element that is too deep.
                    return false;
                }
                return true;
            }
        } w;
        // traverse is not a const member in pugixml. The walker changes nothing, so casting const
        // away leaves the document as it was.
        const_cast<pugi::xml_document &>(d).traverse(w);
        if (w.deep)
            malformed("elements nested deeper than " + std::to_string(kMaxDepth));
    }

    // Gives a null node if the answer has no IRETURNVALUE. The enumerating methods then return an
    // empty enumeration, while those that need one child throw.
    xml_node returnValue() {
        return response.child("IRETURNVALUE");
    }

    // Copies the order of items into an array of their type and hands that array over to the
    // enumeration.
    Owned<CMPIEnumeration> enumeration(CMPIType type, const std::vector<Held> &items) {
        Owned<CMPIArray> ar = own(native_new_CMPIArray(static_cast<CMPICount>(items.size()), type, nullptr));
        for (size_t i = 0; i < items.size(); ++i)
            setArrayElement(ar.get(), static_cast<CMPICount>(i), items[i]);
        return own(native_new_CMPIEnumeration(ar.release(), nullptr));
    }
};

AnswerReader::AnswerReader(std::string_view body, std::string requestNs) : impl_(std::make_unique<Impl>()) {
    impl_->ns = std::move(requestNs);
    // load_buffer parses a copy of its own, so body need not outlive the constructor.
    pugi::xml_parse_result r = impl_->doc.load_buffer(body.data(), body.size(), pugi::parse_default);
    if (!r)
        malformed(std::string(r.description()) + " at offset " + std::to_string(r.offset));
    Impl::checkDepth(impl_->doc);
}

AnswerReader::~AnswerReader() = default;

// Goes down CIM, MESSAGE and SIMPLERSP to the response element. Without this call response is a
// null node and the enumerating methods would report an empty answer.
void AnswerReader::expectResponse(bool intrinsic) {
    xml_node cim = impl_->doc.document_element();
    if (!is(cim, "CIM"))
        malformed("the document is not a CIM element");
    xml_node msg = cim.child("MESSAGE");
    if (!msg)
        malformed("CIM without MESSAGE");
    xml_node rsp = msg.child("SIMPLERSP");
    if (!rsp)
        malformed(msg.child("MULTIRSP") ? "MULTIRSP is not supported" : "MESSAGE without SIMPLERSP");
    const char *want = intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE";
    xml_node r = rsp.child(want);
    if (!r)
        malformed(std::string("SIMPLERSP without ") + want);
    // An ERROR ends the operation here, before a result is looked for.
    if (xml_node err = r.child("ERROR")) {
        const char *code = attrOf(err, "CODE");
        int rc = 0;
        if (code) {
            auto [end, ec] = std::from_chars(code, code + std::strlen(code), rc);
            // A code counts only if the whole attribute is a number: "6" becomes CMPI status 6,
            // whereas "6x", a missing CODE, 0 and negative numbers end as CMPI_RC_ERR_FAILED.
            if (ec != std::errc() || *end != '\0')
                rc = 0;
        }
        const char *desc = attrOf(err, "DESCRIPTION");
        throw Failure(rc > 0 ? static_cast<CMPIrc>(rc) : CMPI_RC_ERR_FAILED, desc ? desc : "");
    }
    // Stored last, so it is set only for an answer without an error.
    impl_->response = r;
}

Owned<CMPIEnumeration> AnswerReader::classNames() {
    std::vector<Held> items;
    for (xml_node c : elements(impl_->returnValue())) {
        if (!is(c, "CLASSNAME"))
            malformed("EnumerateClassNames answer holds " + std::string(c.name()));
        CMPIData d{};
        d.type = CMPI_ref;
        // A CLASSNAME element brings no namespace, so the path gets that of the request.
        d.value.ref = impl_->newPath(impl_->ns, requiredAttr(c, "NAME"), "").release();
        items.emplace_back(d);
    }
    return impl_->enumeration(CMPI_ref, items);
}

Owned<CMPIEnumeration> AnswerReader::classes() {
    std::vector<Owned<CMPIConstClass>> list;
    // Classes are gathered in a list of owners and take a separate enumeration maker, unlike paths
    // and instances, which go through Impl::enumeration.
    for (xml_node c : elements(impl_->returnValue()))
        list.push_back(impl_->cimClass(c));
    return makeClassEnumeration(std::move(list));
}

Owned<CMPIConstClass> AnswerReader::singleClass() {
    return impl_->cimClass(onlyChild(impl_->returnValue(), "CLASS"));
}

Owned<CMPIEnumeration> AnswerReader::instanceNames() {
    std::vector<Held> items;
    for (xml_node c : elements(impl_->returnValue())) {
        CMPIData d{};
        d.type = CMPI_ref;
        // Only INSTANCENAME is accepted here; instanceName throws on other elements. Depth starts
        // at 0 for each name.
        d.value.ref = impl_->instanceName(c, impl_->ns, "", 0).release();
        items.emplace_back(d);
    }
    return impl_->enumeration(CMPI_ref, items);
}

Owned<CMPIEnumeration> AnswerReader::instances() {
    std::vector<Held> items;
    for (xml_node c : elements(impl_->returnValue())) {
        CMPIData d{};
        d.type = CMPI_instance;
        // Each item may come in a different form, with or without a path; anyInstance sorts that
        // out per element.
        d.value.inst = impl_->anyInstance(c).release();
        items.emplace_back(d);
    }
    return impl_->enumeration(CMPI_instance, items);
}

Owned<CMPIEnumeration> AnswerReader::objectPaths() {
    std::vector<Held> items;
    for (xml_node c : elements(impl_->returnValue())) {
        // Paths may come wrapped in OBJECTPATH or stand directly in the return value; both lead to
        // the same path element.
        xml_node p = is(c, "OBJECTPATH") ? onlyChild(c, "path") : c;
        CMPIData d{};
        d.type = CMPI_ref;
        d.value.ref = impl_->instancePath(p, 0).release();
        items.emplace_back(d);
    }
    return impl_->enumeration(CMPI_ref, items);
}

Owned<CMPIInstance> AnswerReader::singleInstance(const CMPIObjectPath *request) {
    xml_node n = onlyChild(impl_->returnValue(), "INSTANCE");
    // The wrapped forms carry a path or follow their own rules in anyInstance, so the request's
    // path is not applied to them.
    if (!is(n, "INSTANCE"))
        return impl_->anyInstance(n);
    Owned<CMPIInstance> inst = impl_->instance(n, impl_->ns);
    // A bare INSTANCE names its class but not its keys, so the path that was asked for completes
    // it.
    CMPIStatus st = inst->ft->setObjectPath(inst.get(), request);
    if (st.rc != CMPI_RC_OK)
        throw std::bad_alloc();
    return inst;
}

// instancePath does the checking, so the longer path forms are accepted as well as INSTANCENAME.
Owned<CMPIObjectPath> AnswerReader::singleInstanceName() {
    return impl_->instancePath(onlyChild(impl_->returnValue(), "INSTANCENAME"), 0);
}

Held AnswerReader::propertyValue() {
    std::vector<xml_node> kids = elements(impl_->returnValue());
    // No child means that the property is null; the answer tells no type for it, hence CMPI_null.
    if (kids.empty())
        return nullOf(CMPI_null);
    if (kids.size() != 1)
        malformed("GetProperty answer holds more than one value");
    if (is(kids[0], "VALUE.REFERENCE"))
        return impl_->reference(kids[0], 0);
    // The answer gives no type here, so guessed derives one from the text.
    if (is(kids[0], "VALUE") || is(kids[0], "VALUE.ARRAY"))
        return impl_->guessed(kids[0]);
    malformed("GetProperty answer holds " + std::string(kids[0].name()));
}

// Walks the children in document order, so parameters and return value may be mixed. A later
// malformed element throws although out may already hold earlier parameters.
Held AnswerReader::methodResult(CMPIArgs *out) {
    Held result;
    bool hasReturn = false;
    for (xml_node c : elements(impl_->response)) {
        if (is(c, "RETURNVALUE")) {
            result = impl_->typedValue(c, impl_->embeddedMarked(c), 0);
            hasReturn = true;
        } else if (is(c, "PARAMVALUE")) {
            const std::string name = requiredAttr(c, "NAME");
            // The parameter is parsed even if out is NULL, so a malformed one makes the call fail
            // either way.
            Held v = impl_->typedValue(c, impl_->embeddedMarked(c), 0);
            if (out) {
                const CMPIData &d = v.data();
                CMPIStatus st =
                    out->ft->addArg(out, name.c_str(), (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
                if (st.rc == CMPI_RC_ERROR_SYSTEM)
                    throw std::bad_alloc();
            }
        } else {
            malformed("METHODRESPONSE holds " + std::string(c.name()));
        }
    }
    // Keeps a missing RETURNVALUE apart from an empty one: the first gives CMPI_badValue here, the
    // second a null value from typedValue.
    if (!hasReturn) {
        CMPIData d{};
        d.state = CMPI_badValue;
        return Held(d);
    }
    return result;
}

}  // namespace cimclient
