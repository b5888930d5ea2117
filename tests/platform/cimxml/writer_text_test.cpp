// The exact texts the writer produces: every answer form, every value kind
// (escapes, control characters, reals, date-times, arrays, references,
// embedded instances), and the same bytes for objects of another CMPI
// implementation as for native ones.
#include "cimxml_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace xcu::test;
using namespace xcu::cimxml;

// For CMPI_chars, the path, instance and argument setters called in these tests take the text
// pointer itself in place of a pointer to a CMPIValue, so the cast only changes the type. The
// result must not be read as a CMPIValue. Array elements differ: setElementAt gets the address of
// a CMPIValue whose chars member holds the text.
const CMPIValue *chars(const char *s) { return reinterpret_cast<const CMPIValue *>(s); }

// Returns a zeroed union with just this member set, so a call to set can take a literal. The
// doubles used pin the text of the edge cases: 1e300 is written as 1e+300, minus 2 to the 64th as
// -18446744073709551616 without an exponent, minus zero as -0 with its sign kept, and the
// infinities as INF and -INF.
CMPIValue real64(double d) {
    CMPIValue v{};
    v.real64 = d;
    return v;
}

// Single precision must stay single up to the text: the largest float is expected as 3.4028235e+38
// and the smallest as 1e-45. If the writer widened them to double before formatting, many more
// digits would be needed to read the same double back. A float NaN is expected as NaN.
CMPIValue real32(float f) {
    CMPIValue v{};
    v.real32 = f;
    return v;
}

// The namespace and host decide which path form the writer picks, so both may be null: a null host
// leaves the hostname unset, and a null ns gives a path without a namespace. The key holds markup
// on purpose, so each place that writes it has to show node&lt;0&gt;.
Owned<CMPIObjectPath> system_path(const char *ns, const char *host) {
    Owned<CMPIObjectPath> op = path(ns, "X_System");
    if (host)
        op->ft->setHostname(op.get(), host);
    op->ft->addKey(op.get(), "Name", chars("node<0>"), CMPI_chars);
    return op;
}

// Keys of each kind: a string with every character that needs escaping, a
// number, a boolean, a real and a reference.
Owned<CMPIObjectPath> rich_path(const char *host) {
    // The doubled and the trailing slash are deliberate. The expected texts hold two NAMESPACE
    // elements, root and cimv2, so the empty pieces between slashes must yield no element.
    Owned<CMPIObjectPath> op = path("root//cimv2/", "X_Rich");
    if (host)
        op->ft->setHostname(op.get(), host);
    CMPIValue v{};
    // A key value is element content, so only part of this string changes: the ampersand and both
    // angle brackets become entities and the carriage return becomes &#13;, while the quotes, the
    // tab and the newline stay as they are. kRichKeys spells out the result.
    op->ft->addKey(op.get(), "Id", chars("a&b<c>d\"e'f\tg\nh\ri"), CMPI_chars);
    // One union serves all the remaining keys and is overwritten after each addKey. The expected
    // text holds 5989, FALSE and 2.5 together, so the path must have taken each value at the call
    // and not kept the pointer.
    v.uint16 = 5989;
    op->ft->addKey(op.get(), "Port", &v, CMPI_uint16);
    v.boolean = 0;
    op->ft->addKey(op.get(), "On", &v, CMPI_boolean);
    v.real32 = 2.5f;
    op->ft->addKey(op.get(), "Weight", &v, CMPI_real32);
    // This path is local and goes out of scope at the return, while the path that refers to it
    // lives on. The System key therefore depends on addKey taking its own copy of the reference.
    Owned<CMPIObjectPath> sys = system_path("root/cimv2", nullptr);
    v.ref = sys.get();
    op->ft->addKey(op.get(), "System", &v, CMPI_ref);
    return op;
}

// The function returns void because a fatal gtest assertion needs that. A failure returns from set
// alone: the caller carries on and the test is marked failed, with the property name in the
// message. The value comes by copy, so its address is good only during the call. A null origin
// records no class origin.
void set(CMPIInstance *inst, const char *name, CMPIValue v, CMPIType t,
         const char *origin = nullptr) {
    ASSERT_EQ(inst->ft->setPropertyWithOrigin(inst, name, &v, t, origin).rc, CMPI_RC_OK) << name;
}

// Makes an array of n elements and lets fill set some of them by index before returning it.
// Elements that fill leaves alone stay null and are written as VALUE.NULL, which is how the
// callers get null elements. The fill function runs at once, so it may capture the caller's locals
// by reference.
template <class Fill>
Owned<CMPIArray> array_of(CMPIType t, CMPICount n, Fill fill) {
    Owned<CMPIArray> a(native_new_CMPIArray(n, t, nullptr));
    fill(a.get());
    return a;
}

// One property of every kind, in an order that mixes them.
Owned<CMPIInstance> rich_instance(const char *host = nullptr) {
    // The temporary path lives until the end of this statement, long enough for the constructor.
    // Its keys become the first properties of the instance: the expected text lists Id, Port, On,
    // Weight and System ahead of Caption.
    Owned<CMPIInstance> inst(native_new_CMPIInstance(rich_path(host).get(), nullptr));
    CMPIInstance *i = inst.get();
    CMPIValue v{};
    // The bytes 01 and 1F are not allowed in XML 1.0, so each is expected as one U+FFFD, while 7F
    // is allowed and stays. The space after \x7F is needed: without it the compiler would read the
    // e of end as one more hex digit. The class origin shows only where include_class_origin is
    // set.
    i->ft->setPropertyWithOrigin(i, "Caption", chars("x < y & \"z\" 'w' \x01\x1F\x7F end"),
                                 CMPI_chars, "CIM_ManagedElement");
    // Puts the special characters behind long clean runs: the ampersand sits at offset 32, and the
    // less-than sign at offset 59 is the last of 60 bytes. An escaper that skips ahead over clean
    // text must still stop at both.
    i->ft->setProperty(i, "Long",
                       chars("0123456789abcdef0123456789abcdef&0123456789abcdef0123456789<"),
                       CMPI_chars);
    // An empty string and a null one must stay distinct: this gives an empty VALUE element, while
    // NullString below gives a PROPERTY with no VALUE in it.
    i->ft->setProperty(i, "Empty", chars(""), CMPI_chars);
    // Holds UTF-8 sequences of two, three and four bytes. They must pass through unchanged,
    // although each of their bytes would be negative as a signed char.
    i->ft->setProperty(i, "Utf8", chars("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
                       CMPI_chars);
    v.boolean = 1;
    set(i, "Flag", v, CMPI_boolean);
    // A char16 is written as a character, not as a number, so this one needs escaping just as text
    // does and comes out as &lt;.
    v.char16 = '<';
    set(i, "C16", v, CMPI_char16);
    // A code unit outside ASCII has to be turned into UTF-8: 0x20AC splits into the bits 0010,
    // 000010 and 101100, which gives the bytes E2 82 AC.
    v.char16 = 0x20AC;
    set(i, "C16Euro", v, CMPI_char16);
    // Half of a surrogate pair is no character by itself and has no valid UTF-8 form, so the
    // writer must put U+FFFD, the bytes EF BF BD, in its place.
    v.char16 = 0xD800;
    set(i, "C16Surrogate", v, CMPI_char16);
    // From here each integer type gets a value at an edge of its range. The 8-bit types matter
    // most, since C++ streams and strings treat them as characters: the text must be 255 and -128,
    // not single bytes.
    v.uint8 = 255;
    set(i, "U8", v, CMPI_uint8);
    v.sint8 = -128;
    set(i, "S8", v, CMPI_sint8);
    v.uint16 = 0;
    set(i, "U16", v, CMPI_uint16);
    v.sint16 = -32768;
    set(i, "S16", v, CMPI_sint16);
    // This is the largest uint32, and it must not come out as -1. Its class origin also makes it
    // one of the properties that the "alone" case of InstancesInEachAnswerForm expects with a
    // CLASSORIGIN.
    v.uint32 = 4294967295u;
    set(i, "U32", v, CMPI_uint32, "X_Base");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int: the
    // minus sign would be applied to a literal of a wider type.
    v.sint32 = -2147483647 - 1;
    set(i, "S32", v, CMPI_sint32);
    // The expected text is 18446744073709551615, to the last digit. A double holds whole numbers
    // exactly only up to 2 to the 53rd, so the writer cannot go through one for 64-bit integers.
    v.uint64 = std::numeric_limits<CMPIUint64>::max();
    set(i, "U64", v, CMPI_uint64);
    v.sint64 = std::numeric_limits<CMPISint64>::min();
    set(i, "S64", v, CMPI_sint64);
    set(i, "R32", real32(3.4028235e38f), CMPI_real32);
    set(i, "R32Tiny", real32(1e-45f), CMPI_real32);
    set(i, "R32Nan", real32(std::numeric_limits<float>::quiet_NaN()), CMPI_real32);
    set(i, "R64", real64(0.1), CMPI_real64);
    set(i, "R64Big", real64(1e300), CMPI_real64);
    set(i, "R64Whole", real64(-18446744073709551616.0), CMPI_real64);
    set(i, "R64NegZero", real64(-0.0), CMPI_real64);
    set(i, "R64Inf", real64(std::numeric_limits<double>::infinity()), CMPI_real64);
    set(i, "R64NegInf", real64(-std::numeric_limits<double>::infinity()), CMPI_real64);
    // A point in time, here on a leap day, with six digits of microseconds and an offset from UTC
    // of plus 60 minutes. The text must come back unchanged, not shifted to UTC.
    Owned<CMPIDateTime> when(
        native_new_CMPIDateTime_fromChars("20240229123456.789012+060", nullptr));
    v.dateTime = when.get();
    set(i, "When", v, CMPI_dateTime);
    // The colon in place of the sign makes this an interval: 12 days, 3 hours, 4 minutes, 5
    // seconds and 6 microseconds. It shares the type CMPI_dateTime with the value above but must
    // be written back in interval form.
    Owned<CMPIDateTime> span(
        native_new_CMPIDateTime_fromChars("00000012030405.000006:000", nullptr));
    v.dateTime = span.get();
    set(i, "Span", v, CMPI_dateTime);
    // A null value pointer sets a null of the given type. Such a property is still written, with
    // no value inside, and its element follows from the type: PROPERTY for string and uint32,
    // PROPERTY.REFERENCE for the reference, PROPERTY.ARRAY with the element type uint8 for the
    // array, and a string PROPERTY marked EmbeddedObject for the instance.
    i->ft->setProperty(i, "NullString", nullptr, CMPI_string);
    i->ft->setProperty(i, "NullU32", nullptr, CMPI_uint32);
    i->ft->setProperty(i, "NullRef", nullptr, CMPI_ref);
    i->ft->setProperty(i, "NullArray", nullptr, CMPI_uint8A);
    i->ft->setProperty(i, "NullInstance", nullptr, CMPI_instance);
    // Index 1 is left unset, so the expected elements are 7, VALUE.NULL and 65535. The null has to
    // keep its place, or the last value would move to another index.
    Owned<CMPIArray> codes = array_of(CMPI_uint16, 3, [](CMPIArray *a) {
        CMPIValue e{};
        e.uint16 = 7;
        a->ft->setElementAt(a, 0, &e, CMPI_uint16);
        e.uint16 = 65535;
        a->ft->setElementAt(a, 2, &e, CMPI_uint16);
    });
    v.array = codes.get();
    set(i, "Codes", v, CMPI_uint16A);
    // The elements are text that needs escaping, a null and an empty string, so the last two must
    // differ inside an array as well: VALUE.NULL against an empty VALUE. The const_cast is there
    // because the chars member is a pointer to non-const.
    Owned<CMPIArray> names = array_of(CMPI_string, 3, [](CMPIArray *a) {
        CMPIValue e{};
        e.chars = const_cast<char *>("a<b");
        a->ft->setElementAt(a, 0, &e, CMPI_chars);
        e.chars = const_cast<char *>("");
        a->ft->setElementAt(a, 2, &e, CMPI_chars);
    });
    v.array = names.get();
    set(i, "Names", v, CMPI_stringA);
    // An array with no elements is not a null array: this one gives an empty VALUE.ARRAY, while
    // NullArray above gives no VALUE.ARRAY at all.
    Owned<CMPIArray> none(native_new_CMPIArray(0, CMPI_real64, nullptr));
    v.array = none.get();
    set(i, "NoReals", v, CMPI_real64A);
    Owned<CMPIArray> dates = array_of(CMPI_dateTime, 1, [&](CMPIArray *a) {
        CMPIValue e{};
        e.dateTime = when.get();
        a->ft->setElementAt(a, 0, &e, CMPI_dateTime);
    });
    v.array = dates.get();
    set(i, "Dates", v, CMPI_dateTimeA);
    // Element 0 stays unset and element 1 is false. The zeroed storage of a null boolean could
    // pass for false, so the expected text is VALUE.NULL followed by FALSE.
    Owned<CMPIArray> flags = array_of(CMPI_boolean, 2, [](CMPIArray *a) {
        CMPIValue e{};
        e.boolean = 0;
        a->ft->setElementAt(a, 1, &e, CMPI_boolean);
    });
    v.array = flags.get();
    set(i, "Flags", v, CMPI_booleanA);
    // References in each of their path forms.
    Owned<CMPIObjectPath> far = system_path("zav/xcu0/cimv2", "xcu0.local");
    // With both host and namespace the reference takes the longest form, an INSTANCEPATH with a
    // HOST, and the namespace splits at its slashes into three NAMESPACE elements.
    v.ref = far.get();
    set(i, "Far", v, CMPI_ref);
    // A namespace without a host gives the middle form, a LOCALINSTANCEPATH.
    Owned<CMPIObjectPath> near = system_path("root/cimv2", nullptr);
    v.ref = near.get();
    set(i, "Near", v, CMPI_ref);
    // With neither namespace nor host only the INSTANCENAME is left inside the VALUE.REFERENCE.
    Owned<CMPIObjectPath> bare = system_path(nullptr, nullptr);
    v.ref = bare.get();
    set(i, "Bare", v, CMPI_ref);
    // An embedded instance that itself embeds one, and an array of them.
    Owned<CMPIInstance> inner(
        native_new_CMPIInstance(path("root/cimv2", "X_Inner").get(), nullptr));
    // An embedded instance is written as XML text inside a VALUE, so each level of nesting escapes
    // it once more. The ampersand here is &amp; in the text of X_Inner, &amp;amp; in EmbeddedList,
    // which embeds X_Inner directly, and &amp;amp;amp; in Embedded, where X_Middle lies in
    // between.
    inner->ft->setProperty(inner.get(), "Text", chars("x<y & \"q\""), CMPI_chars);
    Owned<CMPIInstance> middle(
        native_new_CMPIInstance(path("root/cimv2", "X_Middle").get(), nullptr));
    // This value keeps pointing at inner and is used twice: for the property of middle and,
    // through the capture in the lambda further down, for element 1 of EmbeddedList. Overwriting
    // it in between would change the list.
    CMPIValue e{};
    e.inst = inner.get();
    middle->ft->setProperty(middle.get(), "Inner", &e, CMPI_instance);
    v.inst = middle.get();
    set(i, "Embedded", v, CMPI_instance);
    Owned<CMPIArray> list = array_of(
        CMPI_instance, 2, [&](CMPIArray *a) { a->ft->setElementAt(a, 1, &e, CMPI_instance); });
    v.array = list.get();
    set(i, "EmbeddedList", v, CMPI_instanceA);
    // Only inst leaves the function. The arrays, paths, date-times and inner instances set on it
    // are released here, so the returned instance relies on the setters having taken copies.
    return inst;
}

// The KEYBINDINGs of rich_path, as written.
const std::string kRichKeys =
    "<KEYBINDING NAME=\"Id\"><KEYVALUE VALUETYPE=\"string\">"
    "a&amp;b&lt;c&gt;d\"e'f\tg\nh&#13;i</KEYVALUE></KEYBINDING>"
    "<KEYBINDING NAME=\"Port\"><KEYVALUE VALUETYPE=\"numeric\">5989</KEYVALUE>"
    "</KEYBINDING><KEYBINDING NAME=\"On\"><KEYVALUE VALUETYPE=\"boolean\">"
    "FALSE</KEYVALUE></KEYBINDING><KEYBINDING NAME=\"Weight\">"
    "<KEYVALUE VALUETYPE=\"numeric\">2.5</KEYVALUE></KEYBINDING>"
    "<KEYBINDING NAME=\"System\"><VALUE.REFERENCE><LOCALINSTANCEPATH>"
    "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/>"
    "</LOCALNAMESPACEPATH><INSTANCENAME CLASSNAME=\"X_System\">"
    "<KEYBINDING NAME=\"Name\"><KEYVALUE VALUETYPE=\"string\">"
    "node&lt;0&gt;</KEYVALUE></KEYBINDING></INSTANCENAME></LOCALINSTANCEPATH>"
    "</VALUE.REFERENCE></KEYBINDING>";

// One key and one property with a class origin.
Owned<CMPIInstance> small_instance(const char *host = nullptr) {
    // The key Name turns into the first property, so this instance is written with two: Name
    // without a class origin and Caption with X_Base, the latter shown only on request.
    Owned<CMPIInstance> inst(
        native_new_CMPIInstance(system_path("root/cimv2", host).get(), nullptr));
    inst->ft->setPropertyWithOrigin(inst.get(), "Caption", chars("<c>"), CMPI_chars, "X_Base");
    return inst;
}

// A class path with a lone unnamed key, as some servers name single-key classes.
Owned<CMPIObjectPath> unnamed_key_path() {
    Owned<CMPIObjectPath> op = path("root/cimv2", "X_Slot");
    // A key stored under kUnnamedKey has its KEYVALUE written straight into the INSTANCENAME,
    // without a KEYBINDING around it, since there is no name to give.
    op->ft->addKey(op.get(), kUnnamedKey, chars("s&1"), CMPI_chars);
    return op;
}

// The item only borrows the instance, which the caller must keep alive until the answer is
// written. The zeroed state means a value that is not null. The const_cast is needed because the
// union holds a non-const pointer.
CMPIData instance_item(const CMPIInstance *inst) {
    CMPIData d{};
    d.type = CMPI_instance;
    d.value.inst = const_cast<CMPIInstance *>(inst);
    return d;
}

// Borrows the path on the same terms as instance_item does the instance.
CMPIData ref_item(const CMPIObjectPath *op) {
    CMPIData d{};
    d.type = CMPI_ref;
    d.value.ref = const_cast<CMPIObjectPath *>(op);
    return d;
}

// Encodes a whole answer with the fixed message id 1 and the method name M, which body looks for.
// A failed Status is recorded as a test failure with its description, and whatever text there is
// still goes back, so the caller's comparison runs too.
std::string answer(ReturnForm form, std::vector<CMPIData> items, const EncodeOptions &opt = {},
                   std::vector<CimClass> classes = {}) {
    std::string xml;
    const Status st = encode_imethod_response(xml, "1", "M", form, items, classes, opt);
    EXPECT_TRUE(st.ok()) << st.description;
    return xml;
}

// The part of xml between the IMETHODRESPONSE's opening and closing tags.
std::string body(const std::string &xml) {
    // The search relies on the name M that answer passes. For an opening tag of 26 characters
    // found at 100 and a closing tag at 156, the part returned starts at 126 and is 156 - 100 - 26
    // = 30 characters long.
    const std::string open = "<IMETHODRESPONSE NAME=\"M\">";
    const std::size_t b = xml.find(open);
    const std::size_t e = xml.rfind("</IMETHODRESPONSE>");
    // An answer without its frame is returned whole behind a marker, so it cannot equal an
    // expected body and the failure message shows all of it.
    if (b == std::string::npos || e == std::string::npos)
        return "unframed: " + xml;
    return xml.substr(b + open.size(), e - b - open.size());
}

// The replacement of each byte, one at a time.
std::string escaped_bytewise(std::string_view s, bool attribute) {
    // This is the plain model that append_escaped is checked against, so it should stay one
    // decision per byte and share no code with the writer.
    std::string out;
    for (const char c : s) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would count as
        // below 0x20. Without the cast, each byte of an accented letter would be replaced.
        const unsigned char u = static_cast<unsigned char>(c);
        // The order matters: the carriage return has to be caught before the test for control
        // characters, which would replace it. Newline and tab become references only in
        // attributes, where an XML parser turns the plain characters into spaces. A carriage
        // return needs one everywhere, because parsers normalize it to a newline.
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\r')
            out += "&#13;";
        else if (attribute && c == '"')
            out += "&quot;";
        else if (attribute && c == '\'')
            out += "&apos;";
        else if (attribute && c == '\n')
            out += "&#10;";
        else if (attribute && c == '\t')
            out += "&#9;";
        else if (u < 0x20 && c != '\n' && c != '\t')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// Checks append_escaped against escaped_bytewise for element content and for attribute values. For
// each mode that is 256 byte values times the 300 pairs of length and position up to 24, or 76800
// strings. The inner check is fatal, so a broken escaper reports its first mismatch instead of
// thousands.
TEST(CimXmlWriterText, EveryByteEscapedAtEveryPositionOfARun) {
    for (const bool attribute : {false, true}) {
        for (unsigned b = 0; b < 256; ++b) {
            // Lengths up to 24 put the special byte at each offset of an 8-byte and a 16-byte
            // block and in the shorter rest behind them, which is where code that looks at several
            // bytes at a time tends to go wrong.
            for (std::size_t len = 1; len <= 24; ++len) {
                for (std::size_t at = 0; at < len; ++at) {
                    std::string text(len, 'a');
                    text[at] = static_cast<char>(b);
                    // The text already in the string shows that append_escaped adds to its output
                    // and leaves what is there alone.
                    std::string out = "kept";
                    append_escaped(out, text, attribute);
                    ASSERT_EQ(out, "kept" + escaped_bytewise(text, attribute))
                        << "byte " << b << " at " << at << " of " << len << ", attribute "
                        << attribute;
                }
            }
        }
        // Every byte at once, and a long clean run with specials only at its ends.
        std::string all;
        // Appending one char at a time keeps the zero byte inside the string. Building it from a C
        // string would stop there.
        for (unsigned b = 0; b < 256; ++b) all += static_cast<char>(b);
        std::string out;
        append_escaped(out, all + all, attribute);
        EXPECT_EQ(out, escaped_bytewise(all + all, attribute));
        const std::string run = "<" + std::string(1000, 'x') + "&";
        out.clear();
        append_escaped(out, run, attribute);
        EXPECT_EQ(out, "&lt;" + std::string(1000, 'x') + "&amp;");
    }
}

// Many pieces, and values longer than the writer gathers at a time, in
// their order.
TEST(CimXmlWriterText, LongAnswersKeepTheirOrder) {
    // The path has no keys, so the instance starts without properties and the expected text begins
    // with the first one added.
    Owned<CMPIInstance> inst(native_new_CMPIInstance(path("root/cimv2", "X_Big").get(), nullptr));
    std::string want = "<IRETURNVALUE><INSTANCE CLASSNAME=\"X_Big\">";
    // Sets the property and extends the expected text in the same step, so the two cannot drift
    // apart. This holds as long as the names differ, since setting a name again would not add a
    // second property.
    const auto add = [&](const std::string &name, const std::string &value) {
        inst->ft->setProperty(inst.get(), name.c_str(), chars(value.c_str()), CMPI_chars);
        want += "<PROPERTY NAME=\"" + name + "\" TYPE=\"string\"><VALUE>" +
                escaped_bytewise(value, false) + "</VALUE></PROPERTY>";
    };
    // Many short pieces with three specials each: 500 pieces of 14 characters plus a number make
    // 8390 bytes. Escaping adds 10 to each piece, so 13390 are written.
    std::string speckled;
    for (int i = 0; i < 500; ++i) speckled += "text & <more> " + std::to_string(i);
    for (int i = 0; i < 300; ++i) {
        add("P" + std::to_string(i), "v<" + std::to_string(i) + ">&");
        // The long values go between short ones: Clean lands between P100 and P101, and Speckled
        // between P200 and P201. A long value written directly while earlier short pieces are
        // still waiting would show up here as a change of order.
        if (i == 100)
            add("Clean", std::string(5000, 'c'));
        if (i == 200)
            add("Speckled", speckled);
    }
    want += "</INSTANCE></IRETURNVALUE>";
    EXPECT_EQ(body(answer(ReturnForm::Instance, {instance_item(inst.get())})), want);
}

// The message id and the method name are attribute values, so quotes, apostrophe and newline must
// be written as references there, unlike in element content. An answer that returns nothing still
// carries an empty IRETURNVALUE.
TEST(CimXmlWriterText, TheEnvelopeAroundAnAnswer) {
    std::string xml;
    ASSERT_TRUE(
        encode_imethod_response(xml, "a\"<&>'\n", "Delete&Instance", ReturnForm::Nothing, {}, {})
            .ok());
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" "
              "DTDVERSION=\"2.0\"><MESSAGE ID=\"a&quot;&lt;&amp;&gt;&apos;&#10;\" "
              "PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE "
              "NAME=\"Delete&amp;Instance\"><IRETURNVALUE></IRETURNVALUE></"
              "IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n");
}

// Each case pairs a body with its full expected text. The forms differ in what goes around the
// INSTANCE: an INSTANCENAME for named instances, a full INSTANCEPATH with a host for objects with
// path, and nothing for a single instance.
TEST(CimXmlWriterText, InstancesInEachAnswerForm) {
    Owned<CMPIInstance> inst = rich_instance();
    Owned<CMPIInstance> small = small_instance();
    Owned<CMPIInstance> hosted = small_instance("h&1");
    const CMPIData item = instance_item(inst.get());
    // The host here stands in for a path that has none: small has no hostname, so the "with path"
    // case expects local&lt;host&gt; in its HOST element. The "with host" case uses the default
    // options and takes the host from the path itself.
    EncodeOptions origins;
    origins.include_class_origin = true;
    origins.host = "local<host>";
    // The list ends with a null pointer. Names match without regard to case, and the output keeps
    // the spelling of the instance; a name that the instance lacks adds nothing. The list also
    // applies inside embedded instances: X_Middle comes out empty in the "alone" case because its
    // property Inner is not listed.
    const char *only[] = {"caption", "U32", "EMBEDDED", "Missing", nullptr};
    EncodeOptions some;
    some.property_list = only;
    some.include_class_origin = true;
    const struct {
        const char *what;
        std::string got, expected;
    } cases[] = {
        {"named", body(answer(ReturnForm::NamedInstances, {item})),
         "<IRETURNVALUE><VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"X_Rich\">" + kRichKeys +
             "</INSTANCENAME><INSTANCE CLASSNAME=\"X_Rich\">"
             "<PROPERTY NAME=\"Id\" TYPE=\"string\"><VALUE>"
             "a&amp;b&lt;c&gt;d\"e'f\tg\nh&#13;i</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"Port\" TYPE=\"uint16\"><VALUE>5989</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"On\" TYPE=\"boolean\"><VALUE>FALSE</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"Weight\" TYPE=\"real32\"><VALUE>2.5</VALUE></PROPERTY>"
             "<PROPERTY.REFERENCE NAME=\"System\"><VALUE.REFERENCE><LOCALINSTANCEPATH>"
             "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/>"
             "</LOCALNAMESPACEPATH><INSTANCENAME CLASSNAME=\"X_System\">"
             "<KEYBINDING NAME=\"Name\"><KEYVALUE VALUETYPE=\"string\">"
             "node&lt;0&gt;</KEYVALUE></KEYBINDING></INSTANCENAME></LOCALINSTANCEPATH>"
             "</VALUE.REFERENCE></PROPERTY.REFERENCE><PROPERTY NAME=\"Caption\" TYPE=\"strin"
             "g\"><VALUE>x &lt; y &amp; \"z\" 'w' \xEF\xBF\xBD\xEF\xBF\xBD\x7F end</VALUE>"
             "</PROPERTY><PROPERTY NAME=\"Long\" TYPE=\"string\"><VALUE>"
             "0123456789abcdef0123456789abcdef&amp;0123456789abcdef0123456789&lt;</VALUE>"
             "</PROPERTY><PROPERTY NAME=\"Empty\" TYPE=\"string\"><VALUE></VALUE></PROPERTY>"
             "<PROPERTY NAME=\"Utf8\" TYPE=\"string\"><VALUE>"
             "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"Flag\" TYPE=\"boolean\"><VALUE>TRUE</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"C16\" TYPE=\"char16\"><VALUE>&lt;</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"C16Euro\" TYPE=\"char16\"><VALUE>\xE2\x82\xAC</VALUE>"
             "</PROPERTY><PROPERTY NAME=\"C16Surrogate\" TYPE=\"char16\"><VALUE>"
             "\xEF\xBF\xBD</VALUE></PROPERTY><PROPERTY NAME=\"U8\" TYPE=\"uint8\"><VALUE>"
             "255</VALUE></PROPERTY><PROPERTY NAME=\"S8\" TYPE=\"sint8\"><VALUE>-128</VALUE>"
             "</PROPERTY><PROPERTY NAME=\"U16\" TYPE=\"uint16\"><VALUE>0</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"S16\" TYPE=\"sint16\"><VALUE>-32768</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"U32\" TYPE=\"uint32\"><VALUE>4294967295</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"S32\" TYPE=\"sint32\"><VALUE>-2147483648</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"U64\" TYPE=\"uint64\"><VALUE>18446744073709551615</VALUE>"
             "</PROPERTY><PROPERTY NAME=\"S64\" TYPE=\"sint64\"><VALUE>"
             "-9223372036854775808</VALUE></PROPERTY><PROPERTY NAME=\"R32\" TYPE=\"real32\">"
             "<VALUE>3.4028235e+38</VALUE></PROPERTY><PROPERTY NAME=\"R32Tiny\" TYPE=\"real3"
             "2\"><VALUE>1e-45</VALUE></PROPERTY><PROPERTY NAME=\"R32Nan\" TYPE=\"real32\">"
             "<VALUE>NaN</VALUE></PROPERTY><PROPERTY NAME=\"R64\" TYPE=\"real64\"><VALUE>"
             "0.1</VALUE></PROPERTY><PROPERTY NAME=\"R64Big\" TYPE=\"real64\"><VALUE>"
             "1e+300</VALUE></PROPERTY><PROPERTY NAME=\"R64Whole\" TYPE=\"real64\"><VALUE>"
             "-18446744073709551616</VALUE></PROPERTY><PROPERTY NAME=\"R64NegZero\" TYPE=\"r"
             "eal64\"><VALUE>-0</VALUE></PROPERTY><PROPERTY NAME=\"R64Inf\" TYPE=\"real64\">"
             "<VALUE>INF</VALUE></PROPERTY><PROPERTY NAME=\"R64NegInf\" TYPE=\"real64\">"
             "<VALUE>-INF</VALUE></PROPERTY><PROPERTY NAME=\"When\" TYPE=\"datetime\">"
             "<VALUE>20240229123456.789012+060</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"Span\" TYPE=\"datetime\"><VALUE>"
             "00000012030405.000006:000</VALUE></PROPERTY>"
             "<PROPERTY NAME=\"NullString\" TYPE=\"string\"></PROPERTY>"
             "<PROPERTY NAME=\"NullU32\" TYPE=\"uint32\"></PROPERTY>"
             "<PROPERTY.REFERENCE NAME=\"NullRef\"></PROPERTY.REFERENCE>"
             "<PROPERTY.ARRAY NAME=\"NullArray\" TYPE=\"uint8\"></PROPERTY.ARRAY>"
             "<PROPERTY NAME=\"NullInstance\" TYPE=\"string\" EmbeddedObject=\"instance\">"
             "</PROPERTY><PROPERTY.ARRAY NAME=\"Codes\" TYPE=\"uint16\"><VALUE.ARRAY><VALUE>"
             "7</VALUE><VALUE.NULL/><VALUE>65535</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
             "<PROPERTY.ARRAY NAME=\"Names\" TYPE=\"string\"><VALUE.ARRAY><VALUE>"
             "a&lt;b</VALUE><VALUE.NULL/><VALUE></VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
             "<PROPERTY.ARRAY NAME=\"NoReals\" TYPE=\"real64\"><VALUE.ARRAY></VALUE.ARRAY>"
             "</PROPERTY.ARRAY><PROPERTY.ARRAY NAME=\"Dates\" TYPE=\"datetime\">"
             "<VALUE.ARRAY><VALUE>20240229123456.789012+060</VALUE></VALUE.ARRAY>"
             "</PROPERTY.ARRAY><PROPERTY.ARRAY NAME=\"Flags\" TYPE=\"boolean\"><VALUE.ARRAY>"
             "<VALUE.NULL/><VALUE>FALSE</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
             "<PROPERTY.REFERENCE NAME=\"Far\"><VALUE.REFERENCE><INSTANCEPATH>"
             "<NAMESPACEPATH><HOST>xcu0.local</HOST><LOCALNAMESPACEPATH>"
             "<NAMESPACE NAME=\"zav\"/><NAMESPACE NAME=\"xcu0\"/><NAMESPACE NAME=\"cimv2\"/>"
             "</LOCALNAMESPACEPATH></NAMESPACEPATH><INSTANCENAME CLASSNAME=\"X_System\">"
             "<KEYBINDING NAME=\"Name\"><KEYVALUE VALUETYPE=\"string\">"
             "node&lt;0&gt;</KEYVALUE></KEYBINDING></INSTANCENAME></INSTANCEPATH>"
             "</VALUE.REFERENCE></PROPERTY.REFERENCE><PROPERTY.REFERENCE NAME=\"Near\">"
             "<VALUE.REFERENCE><LOCALINSTANCEPATH><LOCALNAMESPACEPATH>"
             "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"
             "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
             "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
             "</INSTANCENAME></LOCALINSTANCEPATH></VALUE.REFERENCE></PROPERTY.REFERENCE>"
             "<PROPERTY.REFERENCE NAME=\"Bare\"><VALUE.REFERENCE>"
             "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
             "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
             "</INSTANCENAME></VALUE.REFERENCE></PROPERTY.REFERENCE>"
             "<PROPERTY NAME=\"Embedded\" TYPE=\"string\" EmbeddedObject=\"instance\">"
             "<VALUE>&lt;INSTANCE CLASSNAME=\"X_Middle\"&gt;&lt;PROPERTY NAME=\"Inner\" TYPE"
             "=\"string\" EmbeddedObject=\"instance\"&gt;&lt;VALUE&gt;&amp;lt;INSTANCE CLASS"
             "NAME=\"X_Inner\"&amp;gt;&amp;lt;PROPERTY NAME=\"Text\" TYPE=\"string\"&amp;gt;"
             "&amp;lt;VALUE&amp;gt;x&amp;amp;lt;y &amp;amp;amp; \"q\"&amp;lt;/VALUE&amp;gt;&"
             "amp;lt;/PROPERTY&amp;gt;&amp;lt;/INSTANCE&amp;gt;&lt;/VALUE&gt;&lt;/PROPERTY&g"
             "t;&lt;/INSTANCE&gt;</VALUE></PROPERTY><PROPERTY.ARRAY NAME=\"EmbeddedList\" TY"
             "PE=\"string\" EmbeddedObject=\"instance\"><VALUE.ARRAY><VALUE.NULL/><VALUE>"
             "&lt;INSTANCE CLASSNAME=\"X_Inner\"&gt;&lt;PROPERTY NAME=\"Text\" TYPE=\"string"
             "\"&gt;&lt;VALUE&gt;x&amp;lt;y &amp;amp; \"q\"&lt;/VALUE&gt;&lt;/PROPERTY&gt;&l"
             "t;/INSTANCE&gt;</VALUE></VALUE.ARRAY></PROPERTY.ARRAY></INSTANCE>"
             "</VALUE.NAMEDINSTANCE></IRETURNVALUE>"},
        {"two named",
         body(answer(ReturnForm::NamedInstances,
                     {instance_item(small.get()), instance_item(small.get())})),
         "<IRETURNVALUE><VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"X_System\">"
         "<KEYBINDING NAME=\"Name\"><KEYVALUE VALUETYPE=\"string\">"
         "node&lt;0&gt;</KEYVALUE></KEYBINDING></INSTANCENAME>"
         "<INSTANCE CLASSNAME=\"X_System\"><PROPERTY NAME=\"Name\" TYPE=\"string\">"
         "<VALUE>node&lt;0&gt;</VALUE></PROPERTY><PROPERTY NAME=\"Caption\" TYPE=\"strin"
         "g\"><VALUE>&lt;c&gt;</VALUE></PROPERTY></INSTANCE></VALUE.NAMEDINSTANCE>"
         "<VALUE.NAMEDINSTANCE><INSTANCENAME CLASSNAME=\"X_System\">"
         "<KEYBINDING NAME=\"Name\"><KEYVALUE VALUETYPE=\"string\">"
         "node&lt;0&gt;</KEYVALUE></KEYBINDING></INSTANCENAME>"
         "<INSTANCE CLASSNAME=\"X_System\"><PROPERTY NAME=\"Name\" TYPE=\"string\">"
         "<VALUE>node&lt;0&gt;</VALUE></PROPERTY><PROPERTY NAME=\"Caption\" TYPE=\"strin"
         "g\"><VALUE>&lt;c&gt;</VALUE></PROPERTY></INSTANCE></VALUE.NAMEDINSTANCE>"
         "</IRETURNVALUE>"},
        {"with path",
         body(answer(ReturnForm::ObjectsWithPath, {instance_item(small.get())}, origins)),
         "<IRETURNVALUE><VALUE.OBJECTWITHPATH><INSTANCEPATH><NAMESPACEPATH><HOST>"
         "local&lt;host&gt;</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/>"
         "<NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH></NAMESPACEPATH>"
         "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
         "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
         "</INSTANCENAME></INSTANCEPATH><INSTANCE CLASSNAME=\"X_System\">"
         "<PROPERTY NAME=\"Name\" TYPE=\"string\"><VALUE>node&lt;0&gt;</VALUE>"
         "</PROPERTY><PROPERTY NAME=\"Caption\" TYPE=\"string\" CLASSORIGIN=\"X_Base\">"
         "<VALUE>&lt;c&gt;</VALUE></PROPERTY></INSTANCE></VALUE.OBJECTWITHPATH>"
         "</IRETURNVALUE>"},
        {"with host", body(answer(ReturnForm::ObjectsWithPath, {instance_item(hosted.get())})),
         "<IRETURNVALUE><VALUE.OBJECTWITHPATH><INSTANCEPATH><NAMESPACEPATH><HOST>"
         "h&amp;1</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/>"
         "<NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH></NAMESPACEPATH>"
         "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
         "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
         "</INSTANCENAME></INSTANCEPATH><INSTANCE CLASSNAME=\"X_System\">"
         "<PROPERTY NAME=\"Name\" TYPE=\"string\"><VALUE>node&lt;0&gt;</VALUE>"
         "</PROPERTY><PROPERTY NAME=\"Caption\" TYPE=\"string\"><VALUE>&lt;c&gt;</VALUE>"
         "</PROPERTY></INSTANCE></VALUE.OBJECTWITHPATH></IRETURNVALUE>"},
        {"alone", body(answer(ReturnForm::Instance, {item}, some)),
         "<IRETURNVALUE><INSTANCE CLASSNAME=\"X_Rich\">"
         "<PROPERTY NAME=\"Caption\" TYPE=\"string\" CLASSORIGIN=\"CIM_ManagedElement\">"
         "<VALUE>x &lt; y &amp; \"z\" 'w' \xEF\xBF\xBD\xEF\xBF\xBD\x7F end</VALUE>"
         "</PROPERTY><PROPERTY NAME=\"U32\" TYPE=\"uint32\" CLASSORIGIN=\"X_Base\">"
         "<VALUE>4294967295</VALUE></PROPERTY><PROPERTY NAME=\"Embedded\" TYPE=\"string"
         "\" EmbeddedObject=\"instance\"><VALUE>&lt;INSTANCE CLASSNAME=\"X_Middle\"&gt;&"
         "lt;/INSTANCE&gt;</VALUE></PROPERTY></INSTANCE></IRETURNVALUE>"},
    };
    // These checks are not fatal, so all cases are compared in one run, and what tells them apart
    // in the messages.
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Instances of one answer that differ in the names or types of the
// properties at the same places are each written as if alone.
TEST(CimXmlWriterText, EachInstanceOfAnAnswerAsIfAlone) {
    Owned<CMPIInstance> rich = rich_instance();
    Owned<CMPIInstance> small = small_instance();
    // Setting Caption again as a uint32 changes the type of the property at the same place. If the
    // writer kept the start of the element from the instance before, it would announce a string.
    Owned<CMPIInstance> retyped = small_instance();
    CMPIValue v{};
    v.uint32 = 7;
    set(retyped.get(), "Caption", v, CMPI_uint32);
    // Has the same shape as small, but its second property has another name, one that needs
    // escaping in the attribute.
    Owned<CMPIInstance> renamed(
        native_new_CMPIInstance(system_path("root/cimv2", nullptr).get(), nullptr));
    renamed->ft->setProperty(renamed.get(), "Cap&tion", chars("<c>"), CMPI_chars);
    // The order makes neighbours differ in count, type or name of their properties, and then
    // returns to small and rich, so anything carried over from an earlier instance shows up in a
    // later one.
    const CMPIInstance *order[] = {rich.get(),    small.get(), retyped.get(),
                                   renamed.get(), small.get(), rich.get()};
    for (const ReturnForm form : {ReturnForm::NamedInstances, ReturnForm::ObjectsWithPath}) {
        std::vector<CMPIData> items;
        std::string alone;
        for (const CMPIInstance *inst : order) {
            items.push_back(instance_item(inst));
            const std::string one = body(answer(form, {instance_item(inst)}));
            // Cuts the wrapper from a one-item answer so that the items can be joined under a
            // single one. The opening tag is 14 characters and both tags together 29, so of a body
            // of 129 characters the 100 from offset 14 remain.
            alone += one.substr(std::strlen("<IRETURNVALUE>"),
                                one.size() - std::strlen("<IRETURNVALUE></IRETURNVALUE>"));
        }
        EXPECT_EQ(body(answer(form, items)), "<IRETURNVALUE>" + alone + "</IRETURNVALUE>");
    }
}

// The answer written item by item, without knowing how many follow, into a
// string that holds text already.
Status incremental(std::string &out, ReturnForm form, const std::vector<CMPIData> &items,
                   const std::vector<CimClass> &classes, const EncodeOptions &opt) {
    // The results of the single add calls are dropped here on purpose: finish has to report an
    // earlier failure itself, since its Status is what gets compared with that of the one-call
    // encoder.
    ImethodResponseEncoder encoder(out, "1", "M", form, opt);
    for (const CMPIData &d : items) encoder.add(d);
    for (const CimClass &c : classes) encoder.add(c);
    return encoder.finish();
}

TEST(CimXmlWriterText, AnAnswerWrittenItemByItemIsTheWholeAnswer) {
    Owned<CMPIInstance> rich = rich_instance("xcu0");
    Owned<CMPIInstance> small = small_instance();
    Owned<CMPIObjectPath> path = rich_path("xcu0");
    Owned<CMPIObjectPath> slot = unnamed_key_path();
    // ClassNames accepts a plain text item as well as a path, and this one carries a name that
    // needs escaping.
    CMPIData name{};
    name.type = CMPI_chars;
    name.value.chars = const_cast<char *>("X_<Name>");
    CimClass cls;
    cls.name = "X_Class";
    cls.properties.push_back({});
    cls.properties.back().name = "Caption";
    // A number that is not null fits neither an instance form nor a path form, so it makes the
    // encoder fail. It is placed last in one case and first in another.
    CMPIData bad{};
    bad.type = CMPI_uint8;
    const char *only[] = {"Caption", nullptr};
    EncodeOptions some;
    some.property_list = only;
    struct Case {
        ReturnForm form;
        std::vector<CMPIData> items;
        std::vector<CimClass> classes;
        // Only a pointer is kept, so the options named all and some must outlive the table of
        // cases.
        const EncodeOptions *opt;
    };
    const EncodeOptions all;
    const std::vector<CMPIData> instances{instance_item(rich.get()), instance_item(small.get()),
                                          instance_item(rich.get())};
    const std::vector<CMPIData> paths{ref_item(path.get()), ref_item(slot.get()),
                                      ref_item(path.get())};
    const Case cases[] = {
        {ReturnForm::NamedInstances, instances, {}, &all},
        {ReturnForm::NamedInstances, instances, {}, &some},
        {ReturnForm::ObjectsWithPath, instances, {}, &all},
        {ReturnForm::InstanceNames, paths, {}, &all},
        {ReturnForm::ObjectPaths, paths, {}, &all},
        {ReturnForm::ClassNames, {name, ref_item(path.get())}, {}, &all},
        {ReturnForm::Classes, {}, {cls, cls}, &all},
        {ReturnForm::Nothing, {}, {}, &all},
        // Failures: the same Status, wherever the bad item comes.
        {ReturnForm::NamedInstances, {instance_item(small.get()), bad}, {}, &all},
        {ReturnForm::InstanceNames, {bad, ref_item(path.get())}, {}, &all},
    };
    for (const Case &c : cases) {
        std::string whole;
        const Status want =
            encode_imethod_response(whole, "1", "M", c.form, c.items, c.classes, *c.opt);
        // The incremental encoder starts from a string that is not empty and must append to it, so
        // a success is compared with kept plus the whole answer. After a failure only the code and
        // the description are compared, and the partial text is left open.
        std::string part = "kept";
        const Status got = incremental(part, c.form, c.items, c.classes, *c.opt);
        EXPECT_EQ(got.rc, want.rc) << static_cast<int>(c.form);
        EXPECT_EQ(got.description, want.description);
        if (want.ok()) {
            EXPECT_EQ(part, "kept" + whole);
        }
    }
    // A one-item answer refuses a second item and an end without one.
    std::string out;
    // The second add is refused at once, and finish fails again with its own message although the
    // first item was fine. A caller that looks only at finish still learns of the error.
    ImethodResponseEncoder twice(out, "1", "GetInstance", ReturnForm::Instance);
    EXPECT_TRUE(twice.add(instance_item(small.get())).ok());
    EXPECT_EQ(twice.add(instance_item(small.get())).rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(twice.finish().description, "CIM-XML: GetInstance answers hold exactly one item");
    ImethodResponseEncoder none(out, "1", "GetInstance", ReturnForm::Instance);
    EXPECT_EQ(none.finish().rc, CMPI_RC_ERR_INVALID_PARAMETER);
}

TEST(CimXmlWriterText, PathsAndValuesInEachAnswerForm) {
    // The same path is written with and without a host. Instance names leave out host and
    // namespace, so both give the same keys there. Object paths need a host, and localhost is
    // expected where neither the path nor the options give one.
    Owned<CMPIObjectPath> rich = rich_path("xcu0");
    Owned<CMPIObjectPath> local = rich_path(nullptr);
    Owned<CMPIObjectPath> slot = unnamed_key_path();
    Owned<CMPIObjectPath> cls = path("root/cimv2", "X_Class");
    // Class names may arrive as a path, a CMPI string or plain characters, and all three must
    // yield the same CLASSNAME element.
    Owned<CMPIString> name(native_new_CMPIString("X_<Named>", nullptr));
    CMPIData named{};
    named.type = CMPI_string;
    named.value.string = name.get();
    CMPIData chars_name{};
    chars_name.type = CMPI_chars;
    chars_name.value.chars = const_cast<char *>("X_Chars");
    // In the Value form the null state is what counts: the answer is an empty IRETURNVALUE, not a
    // 0 taken from the zeroed union.
    CMPIData null_value{};
    null_value.type = CMPI_uint8;
    null_value.state = CMPI_nullValue;
    const struct {
        const char *what;
        std::string got, expected;
    } cases[] = {
        {"class names",
         body(answer(ReturnForm::ClassNames, {ref_item(cls.get()), named, chars_name})),
         "<IRETURNVALUE><CLASSNAME NAME=\"X_Class\"/>"
         "<CLASSNAME NAME=\"X_&lt;Named&gt;\"/><CLASSNAME NAME=\"X_Chars\"/>"
         "</IRETURNVALUE>"},
        {"instance names",
         body(answer(ReturnForm::InstanceNames, {ref_item(rich.get()), ref_item(slot.get())})),
         "<IRETURNVALUE><INSTANCENAME CLASSNAME=\"X_Rich\">" + kRichKeys +
             "</INSTANCENAME><INSTANCENAME CLASSNAME=\"X_Slot\">"
             "<KEYVALUE VALUETYPE=\"string\">s&amp;1</KEYVALUE></INSTANCENAME>"
             "</IRETURNVALUE>"},
        {"new name", body(answer(ReturnForm::InstanceName, {ref_item(local.get())})),
         "<IRETURNVALUE><INSTANCENAME CLASSNAME=\"X_Rich\">" + kRichKeys +
             "</INSTANCENAME></IRETURNVALUE>"},
        {"object paths",
         body(answer(ReturnForm::ObjectPaths, {ref_item(rich.get()), ref_item(local.get())})),
         "<IRETURNVALUE><OBJECTPATH><INSTANCEPATH><NAMESPACEPATH><HOST>xcu0</HOST>"
         "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/>"
         "</LOCALNAMESPACEPATH></NAMESPACEPATH><INSTANCENAME CLASSNAME=\"X_Rich\">" +
             kRichKeys +
             "</INSTANCENAME></INSTANCEPATH></OBJECTPATH><OBJECTPATH><INSTANCEPATH>"
             "<NAMESPACEPATH><HOST>localhost</HOST><LOCALNAMESPACEPATH>"
             "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"
             "</NAMESPACEPATH><INSTANCENAME CLASSNAME=\"X_Rich\">" +
             kRichKeys + "</INSTANCENAME></INSTANCEPATH></OBJECTPATH></IRETURNVALUE>"},
        {"value", body(answer(ReturnForm::Value, {ref_item(local.get())})),
         "<IRETURNVALUE><VALUE.REFERENCE><LOCALINSTANCEPATH><LOCALNAMESPACEPATH>"
         "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"
         "<INSTANCENAME CLASSNAME=\"X_Rich\">" +
             kRichKeys + "</INSTANCENAME></LOCALINSTANCEPATH></VALUE.REFERENCE></IRETURNVALUE>"},
        {"null value", body(answer(ReturnForm::Value, {null_value})),
         "<IRETURNVALUE></IRETURNVALUE>"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(CimXmlWriterText, ClassesWithAndWithoutQualifiers) {
    CimClass c;
    c.name = "X_<Svc>";
    c.super_class = "CIM_Service";
    using Texts = std::vector<std::string>;
    // These entries are filled by position. The five flags of ValueMap and Abstract are at their
    // defaults and write no attribute, while those of Description are all reversed, so each of its
    // attributes appears. Abstract has no value and gives a QUALIFIER without VALUE, whereas an
    // array gets a VALUE.ARRAY.
    c.qualifiers = {
        {"Description", CMPI_string, false, Texts{"a \"b\" & <c>"}, true, false, false, true, true},
        {"ValueMap", CMPI_uint16, true, Texts{"0", "1"}, false, true, true, false, false},
        {"Abstract", CMPI_boolean, false, std::nullopt, false, true, true, false, false}};
    auto property = [](const char *n, CMPIType t) {
        CimProperty p;
        p.name = n;
        p.type = t;
        return p;
    };
    auto parameter = [](const char *n, CMPIType t, bool is_array = false) {
        CimParameter p;
        p.name = n;
        p.type = t;
        p.is_array = is_array;
        return p;
    };
    CimProperty name = property("Name", CMPI_string);
    name.class_origin = "CIM_ManagedElement";
    name.propagated = true;
    // A default value is held as a list even for a single value; since the property is not an
    // array, its one entry is written as a plain VALUE.
    name.default_value = std::vector<std::string>{"n<1>"};
    CimProperty opts = property("Options", CMPI_uint16);
    opts.is_array = true;
    // The declared size and the number of defaults are independent: ARRAYSIZE is 4 while only the
    // two given values are written, without padding.
    opts.array_size = 4;
    opts.default_value = std::vector<std::string>{"1", "2"};
    // A reference names its class in REFERENCECLASS and carries no TYPE attribute, although the
    // type is set in the property.
    CimProperty owner = property("Owner", CMPI_ref);
    owner.reference_class = "CIM_System";
    CimProperty err = property("Err", CMPI_string);
    err.embedded_object = "instance";
    c.properties = {name, opts, owner, err};
    CimMethod install;
    install.name = "InstallFromURI";
    install.type = CMPI_uint32;
    install.class_origin = "X_Base";
    CimParameter job = parameter("Job", CMPI_ref);
    job.reference_class = "CIM_ConcreteJob";
    // An array of references has an element of its own, PARAMETER.REFARRAY. No reference class is
    // set here, unlike for Job, so that attribute is left out.
    CimParameter targets = parameter("Targets", CMPI_ref, true);
    targets.array_size = 2;
    install.parameters = {job, targets, parameter("URI", CMPI_string),
                          parameter("Options", CMPI_uint16, true)};
    // No return type is set, so the METHOD element is expected without a TYPE attribute.
    CimMethod reset;
    reset.name = "Reset";
    reset.propagated = true;
    c.methods = {install, reset};
    EncodeOptions full;
    full.include_qualifiers = true;
    full.include_class_origin = true;
    // The list filters properties only: Options stays, matched without regard to case, while both
    // methods remain with all their parameters. Qualifiers and class origins are off by default,
    // but PROPAGATED on Reset is written even so.
    const char *only[] = {"OPTIONS", nullptr};
    EncodeOptions lean;
    lean.property_list = only;
    EXPECT_EQ(body(answer(ReturnForm::Class, {}, full, {c})),
              "<IRETURNVALUE><CLASS NAME=\"X_&lt;Svc&gt;\" SUPERCLASS=\"CIM_Service\">"
              "<QUALIFIER NAME=\"Description\" TYPE=\"string\" PROPAGATED=\"true\" OVERRIDABL"
              "E=\"false\" TOSUBCLASS=\"false\" TOINSTANCE=\"true\" TRANSLATABLE=\"true\">"
              "<VALUE>a \"b\" &amp; &lt;c&gt;</VALUE></QUALIFIER>"
              "<QUALIFIER NAME=\"ValueMap\" TYPE=\"uint16\"><VALUE.ARRAY><VALUE>0</VALUE>"
              "<VALUE>1</VALUE></VALUE.ARRAY></QUALIFIER>"
              "<QUALIFIER NAME=\"Abstract\" TYPE=\"boolean\"></QUALIFIER>"
              "<PROPERTY NAME=\"Name\" TYPE=\"string\" CLASSORIGIN=\"CIM_ManagedElement\" PRO"
              "PAGATED=\"true\"><VALUE>n&lt;1&gt;</VALUE></PROPERTY>"
              "<PROPERTY.ARRAY NAME=\"Options\" TYPE=\"uint16\" ARRAYSIZE=\"4\"><VALUE.ARRAY>"
              "<VALUE>1</VALUE><VALUE>2</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
              "<PROPERTY.REFERENCE NAME=\"Owner\" REFERENCECLASS=\"CIM_System\">"
              "</PROPERTY.REFERENCE><PROPERTY NAME=\"Err\" TYPE=\"string\" EmbeddedObject=\"i"
              "nstance\"></PROPERTY><METHOD NAME=\"InstallFromURI\" TYPE=\"uint32\" CLASSORIG"
              "IN=\"X_Base\"><PARAMETER.REFERENCE NAME=\"Job\" REFERENCECLASS=\"CIM_ConcreteJ"
              "ob\"></PARAMETER.REFERENCE><PARAMETER.REFARRAY NAME=\"Targets\" ARRAYSIZE=\"2"
              "\"></PARAMETER.REFARRAY><PARAMETER NAME=\"URI\" TYPE=\"string\"></PARAMETER>"
              "<PARAMETER.ARRAY NAME=\"Options\" TYPE=\"uint16\"></PARAMETER.ARRAY></METHOD>"
              "<METHOD NAME=\"Reset\" PROPAGATED=\"true\"></METHOD></CLASS></IRETURNVALUE>");
    const std::string lean_class =
        "<CLASS NAME=\"X_&lt;Svc&gt;\" SUPERCLASS=\"CIM_Service\">"
        "<PROPERTY.ARRAY NAME=\"Options\" TYPE=\"uint16\" ARRAYSIZE=\"4\">"
        "<VALUE.ARRAY><VALUE>1</VALUE><VALUE>2</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
        "<METHOD NAME=\"InstallFromURI\" TYPE=\"uint32\">"
        "<PARAMETER.REFERENCE NAME=\"Job\" REFERENCECLASS=\"CIM_ConcreteJob\">"
        "</PARAMETER.REFERENCE><PARAMETER.REFARRAY NAME=\"Targets\" ARRAYSIZE=\"2\">"
        "</PARAMETER.REFARRAY><PARAMETER NAME=\"URI\" TYPE=\"string\"></PARAMETER>"
        "<PARAMETER.ARRAY NAME=\"Options\" TYPE=\"uint16\"></PARAMETER.ARRAY>"
        "</METHOD><METHOD NAME=\"Reset\" PROPAGATED=\"true\"></METHOD></CLASS>";
    EXPECT_EQ(body(answer(ReturnForm::Classes, {}, lean, {c, c})),
              "<IRETURNVALUE>" + lean_class + lean_class + "</IRETURNVALUE>");
}

// Objects of another CMPI implementation, as a real CIM server hands them
// over: each call the writer makes is forwarded to a native object behind a
// function table of its own.
template <class Face>
struct Foreign {
    // This is the part the writer sees, a handle and a function table. The handle points back to
    // the enclosing Foreign, so a Foreign must stay at its address once the face is set, which is
    // why they are held through unique_ptr.
    Face face;
    Owned<Face> native;
    // The paths an instance's getObjectPath handed out, which it owns as CMPI has it.
    std::vector<std::unique_ptr<Foreign<CMPIObjectPath>>> paths;
};

// Finds the native object behind a face. It holds only for faces whose handle points to a Foreign
// of the same type, as set up by foreign and by getObjectPath below; a native object passed here
// would be misread.
template <class Face>
const Face *native_of(const Face *f) {
    return static_cast<const Foreign<Face> *>(f->hdl)->native.get();
}

// The table starts zeroed and only the entries the writer needs are filled, each forwarding to the
// native path. The others are null, so if the writer starts to use another path function, it has
// to be added here first.
CMPIObjectPathFT foreign_path_table() {
    CMPIObjectPathFT ft{};
    ft.ftVersion = 200;
    // Releasing does nothing because the Foreign owns the native path and frees it when it is
    // destroyed itself.
    ft.release = [](CMPIObjectPath *) { return CMPIStatus{CMPI_RC_OK, nullptr}; };
    ft.getNameSpace = [](const CMPIObjectPath *op, CMPIStatus *rc) {
        return native_of(op)->ft->getNameSpace(native_of(op), rc);
    };
    ft.getHostname = [](const CMPIObjectPath *op, CMPIStatus *rc) {
        return native_of(op)->ft->getHostname(native_of(op), rc);
    };
    ft.getClassName = [](const CMPIObjectPath *op, CMPIStatus *rc) {
        return native_of(op)->ft->getClassName(native_of(op), rc);
    };
    ft.getKeyAt = [](const CMPIObjectPath *op, CMPICount i, CMPIString **name, CMPIStatus *rc) {
        return native_of(op)->ft->getKeyAt(native_of(op), i, name, rc);
    };
    ft.getKeyCount = [](const CMPIObjectPath *op, CMPIStatus *rc) {
        return native_of(op)->ft->getKeyCount(native_of(op), rc);
    };
    return ft;
}
// The faces keep a pointer to this table, so it has static storage and outlives them all.
CMPIObjectPathFT foreign_path_ft = foreign_path_table();

CMPIInstanceFT foreign_instance_table() {
    CMPIInstanceFT ft{};
    ft.ftVersion = 200;
    ft.release = [](CMPIInstance *) { return CMPIStatus{CMPI_RC_OK, nullptr}; };
    ft.getPropertyAt = [](const CMPIInstance *inst, CMPICount i, CMPIString **name,
                          CMPIStatus *rc) {
        return native_of(inst)->ft->getPropertyAt(native_of(inst), i, name, rc);
    };
    ft.getPropertyCount = [](const CMPIInstance *inst, CMPIStatus *rc) {
        return native_of(inst)->ft->getPropertyCount(native_of(inst), rc);
    };
    // Returns a foreign path and not the native one, so that the writer meets foreign tables for
    // the path of an instance too. The handle is a plain pointer, which lets the new wrapper be
    // stored although the instance is const. The wrappers are held by unique_ptr, so paths handed
    // out earlier stay valid when the vector grows.
    ft.getObjectPath = [](const CMPIInstance *inst, CMPIStatus *rc) -> CMPIObjectPath * {
        auto *self = static_cast<Foreign<CMPIInstance> *>(inst->hdl);
        self->paths.push_back(std::make_unique<Foreign<CMPIObjectPath>>());
        Foreign<CMPIObjectPath> &p = *self->paths.back();
        // The wrapper takes ownership of the path that the native instance returns and releases it
        // together with the foreign instance.
        p.native.reset(native_of(inst)->ft->getObjectPath(native_of(inst), rc));
        p.face = {&p, &foreign_path_ft};
        return &self->paths.back()->face;
    };
    return ft;
}
CMPIInstanceFT foreign_instance_ft = foreign_instance_table();

// Overloads that choose the table by the type of the face. The argument serves only for that
// choice and is not read, so foreign can pass the address of a face that is not filled in yet.
CMPIObjectPathFT *table_of(const CMPIObjectPath *) { return &foreign_path_ft; }
CMPIInstanceFT *table_of(const CMPIInstance *) { return &foreign_instance_ft; }

// Takes over the native object and puts a foreign face before it. The Foreign is allocated first,
// because the face needs its final address as handle; the caller may move the returned pointer but
// not the object.
template <class Face>
std::unique_ptr<Foreign<Face>> foreign(Owned<Face> native) {
    auto f = std::make_unique<Foreign<Face>>();
    f->native = std::move(native);
    f->face = {f.get(), table_of(&f->face)};
    return f;
}

TEST(CimXmlWriterText, ForeignObjectsAreWrittenAsNativeOnes) {
    Owned<CMPIInstance> native = rich_instance("xcu0");
    // Built by a second call with the same input, since foreign takes ownership of its object. Any
    // difference in the answers then comes from the foreign tables alone.
    std::unique_ptr<Foreign<CMPIInstance>> other = foreign(rich_instance("xcu0"));
    Owned<CMPIObjectPath> path = rich_path("xcu0");
    std::unique_ptr<Foreign<CMPIObjectPath>> other_path = foreign(rich_path("xcu0"));
    Owned<CMPIObjectPath> slot = unnamed_key_path();
    std::unique_ptr<Foreign<CMPIObjectPath>> other_slot = foreign(unnamed_key_path());
    // Class origins are known of native instances only.
    EncodeOptions all;
    const char *only[] = {"Caption", "Names", nullptr};
    EncodeOptions some;
    some.property_list = only;
    for (const ReturnForm form :
         {ReturnForm::NamedInstances, ReturnForm::ObjectsWithPath, ReturnForm::Instance}) {
        for (const EncodeOptions *opt : {&all, &some}) {
            // Compares whole answers, envelope included, with and without a property list, because
            // filtering goes through the property names that the foreign table returns.
            const std::string want = answer(form, {instance_item(native.get())}, *opt);
            EXPECT_EQ(answer(form, {instance_item(&other->face)}, *opt), want);
        }
    }
    for (const ReturnForm form : {ReturnForm::InstanceNames, ReturnForm::ObjectPaths}) {
        const std::string want = answer(form, {ref_item(path.get()), ref_item(slot.get())});
        EXPECT_EQ(answer(form, {ref_item(&other_path->face), ref_item(&other_slot->face)}), want);
    }
    EXPECT_EQ(answer(ReturnForm::Value, {ref_item(&other_path->face)}),
              answer(ReturnForm::Value, {ref_item(path.get())}));
}

TEST(CimXmlWriterText, MethodAnswersAndRequests) {
    Owned<CMPIInstance> inst = small_instance();
    Owned<CMPIObjectPath> local = system_path("root/cimv2", nullptr);
    Owned<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    CMPIValue v{};
    v.inst = inst.get();
    args->ft->addArg(args.get(), "Inst\"ance", &v, CMPI_instance);
    v.ref = local.get();
    args->ft->addArg(args.get(), "Target", &v, CMPI_ref);
    // The lambda reads v while it still holds the reference to local. This works because array_of
    // runs it before the next statement overwrites the same union with the array pointer. Element
    // 0 stays unset and gives a VALUE.NULL ahead of the reference.
    Owned<CMPIArray> refs =
        array_of(CMPI_ref, 2, [&](CMPIArray *a) { a->ft->setElementAt(a, 1, &v, CMPI_ref); });
    v.array = refs.get();
    args->ft->addArg(args.get(), "Refs", &v, CMPI_refA);
    args->ft->addArg(args.get(), "Nothing", nullptr, CMPI_string);
    // The same tab goes through both kinds of escaping: in the name, an attribute, it becomes
    // &#9;, and in the value it stays a plain tab.
    args->ft->addArg(args.get(), "Tab\tName", chars("\t"), CMPI_chars);
    CMPIData ret{};
    ret.type = CMPI_uint32;
    ret.value.uint32 = 4096;
    std::string xml;
    ASSERT_TRUE(encode_method_response(xml, "7", "Install", ret, args.get()).ok());
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
              "<MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
              "<METHODRESPONSE NAME=\"Install\"><RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>"
              "4096</VALUE></RETURNVALUE><PARAMVALUE NAME=\"Inst&quot;ance\" PARAMTYPE=\"stri"
              "ng\" EmbeddedObject=\"instance\"><VALUE>&lt;INSTANCE CLASSNAME=\"X_System\"&gt"
              ";&lt;PROPERTY NAME=\"Name\" TYPE=\"string\"&gt;&lt;VALUE&gt;node&amp;lt;0&amp;"
              "gt;&lt;/VALUE&gt;&lt;/PROPERTY&gt;&lt;PROPERTY NAME=\"Caption\" TYPE=\"string"
              "\"&gt;&lt;VALUE&gt;&amp;lt;c&amp;gt;&lt;/VALUE&gt;&lt;/PROPERTY&gt;&lt;/INSTAN"
              "CE&gt;</VALUE></PARAMVALUE><PARAMVALUE NAME=\"Target\" PARAMTYPE=\"reference\""
              "><VALUE.REFERENCE><LOCALINSTANCEPATH><LOCALNAMESPACEPATH>"
              "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"
              "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
              "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
              "</INSTANCENAME></LOCALINSTANCEPATH></VALUE.REFERENCE></PARAMVALUE>"
              "<PARAMVALUE NAME=\"Refs\" PARAMTYPE=\"reference\"><VALUE.REFARRAY>"
              "<VALUE.NULL/><VALUE.REFERENCE><LOCALINSTANCEPATH><LOCALNAMESPACEPATH>"
              "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"
              "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
              "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
              "</INSTANCENAME></LOCALINSTANCEPATH></VALUE.REFERENCE></VALUE.REFARRAY>"
              "</PARAMVALUE><PARAMVALUE NAME=\"Nothing\" PARAMTYPE=\"string\"></PARAMVALUE>"
              "<PARAMVALUE NAME=\"Tab&#9;Name\" PARAMTYPE=\"string\"><VALUE>\t</VALUE>"
              "</PARAMVALUE></METHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n");
    ret.type = CMPI_instance;
    ret.value.inst = inst.get();
    // The string still holds the first response, and the expected text is the second one alone, so
    // this function replaces its output, unlike the incremental encoder, which appends. A null
    // argument list simply gives no PARAMVALUE.
    ASSERT_TRUE(encode_method_response(xml, "8", "Get", ret, nullptr).ok());
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
              "<MESSAGE ID=\"8\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
              "<METHODRESPONSE NAME=\"Get\"><RETURNVALUE PARAMTYPE=\"string\" EmbeddedObject="
              "\"instance\"><VALUE>&lt;INSTANCE CLASSNAME=\"X_System\"&gt;&lt;PROPERTY NAME="
              "\"Name\" TYPE=\"string\"&gt;&lt;VALUE&gt;node&amp;lt;0&amp;gt;&lt;/VALUE&gt;&l"
              "t;/PROPERTY&gt;&lt;PROPERTY NAME=\"Caption\" TYPE=\"string\"&gt;&lt;VALUE&gt;&"
              "amp;lt;c&amp;gt;&lt;/VALUE&gt;&lt;/PROPERTY&gt;&lt;/INSTANCE&gt;</VALUE>"
              "</RETURNVALUE></METHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n");

    // The kind is left at its default, which is written as an IMETHODCALL with IPARAMVALUE
    // elements. The namespace comes from the request: the object name is written without its own
    // root/cimv2.
    Request req;
    req.id = "42";
    req.method = "Associators";
    req.name_space = "zav/xcu1/cimv2";
    req.params.reset(native_new_CMPIArgs(nullptr));
    v.ref = local.get();
    req.params->ft->addArg(req.params.get(), "ObjectName", &v, CMPI_ref);
    // In an intrinsic call the parameter name helps to decide the element: this text is written as
    // a CLASSNAME, not as a VALUE.
    req.params->ft->addArg(req.params.get(), "AssocClass", chars("X_Assoc"), CMPI_chars);
    v.inst = inst.get();
    // The same instance is passed under two names and written in two forms: ModifiedInstance as a
    // VALUE.NAMEDINSTANCE with its path in front, NewInstance as the bare INSTANCE. In both it is
    // real XML, not the escaped text that the method responses above use.
    req.params->ft->addArg(req.params.get(), "ModifiedInstance", &v, CMPI_instance);
    req.params->ft->addArg(req.params.get(), "NewInstance", &v, CMPI_instance);
    v.boolean = 1;
    req.params->ft->addArg(req.params.get(), "LocalOnly", &v, CMPI_boolean);
    ASSERT_TRUE(encode_request(req, xml).ok());
    const std::string small_text =
        "<INSTANCE CLASSNAME=\"X_System\"><PROPERTY NAME=\"Name\" TYPE=\"string\">"
        "<VALUE>node&lt;0&gt;</VALUE></PROPERTY><PROPERTY NAME=\"Caption\" TYPE=\"string\">"
        "<VALUE>&lt;c&gt;</VALUE></PROPERTY></INSTANCE>";
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
              "<MESSAGE ID=\"42\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
              "<IMETHODCALL NAME=\"Associators\"><LOCALNAMESPACEPATH>"
              "<NAMESPACE NAME=\"zav\"/><NAMESPACE NAME=\"xcu1\"/><NAMESPACE NAME=\"cimv2\"/>"
              "</LOCALNAMESPACEPATH><IPARAMVALUE NAME=\"ObjectName\">"
              "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
              "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
              "</INSTANCENAME></IPARAMVALUE><IPARAMVALUE NAME=\"AssocClass\">"
              "<CLASSNAME NAME=\"X_Assoc\"/></IPARAMVALUE>"
              "<IPARAMVALUE NAME=\"ModifiedInstance\"><VALUE.NAMEDINSTANCE>"
              "<INSTANCENAME CLASSNAME=\"X_System\"><KEYBINDING NAME=\"Name\">"
              "<KEYVALUE VALUETYPE=\"string\">node&lt;0&gt;</KEYVALUE></KEYBINDING>"
              "</INSTANCENAME>" +
                  small_text +
                  "</VALUE.NAMEDINSTANCE></IPARAMVALUE><IPARAMVALUE NAME=\"NewInstance\">" +
                  small_text +
                  "</IPARAMVALUE><IPARAMVALUE NAME=\"LocalOnly\"><VALUE>"
                  "TRUE</VALUE></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>\n");
    // The request is reused, so the id 42 and the namespace carry over. The target has neither a
    // namespace nor keys, so the call addresses a class: a LOCALCLASSPATH whose namespace comes
    // from the request.
    req.kind = CallKind::Extrinsic;
    req.method = "RequestStateChange";
    req.target = path(nullptr, "X_Service");
    // A new argument list is needed here, otherwise the parameters of the intrinsic call would be
    // sent along. Those of an extrinsic call are written as PARAMVALUE with their type, in this
    // case uint16.
    req.params.reset(native_new_CMPIArgs(nullptr));
    v.uint16 = 3;
    req.params->ft->addArg(req.params.get(), "State", &v, CMPI_uint16);
    ASSERT_TRUE(encode_request(req, xml).ok());
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
              "\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
              "<MESSAGE ID=\"42\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
              "<METHODCALL NAME=\"RequestStateChange\"><LOCALCLASSPATH><LOCALNAMESPACEPATH>"
              "<NAMESPACE NAME=\"zav\"/><NAMESPACE NAME=\"xcu1\"/><NAMESPACE NAME=\"cimv2\"/>"
              "</LOCALNAMESPACEPATH><CLASSNAME NAME=\"X_Service\"/></LOCALCLASSPATH>"
              "<PARAMVALUE NAME=\"State\" PARAMTYPE=\"uint16\"><VALUE>3</VALUE></PARAMVALUE>"
              "</METHODCALL></SIMPLEREQ></MESSAGE></CIM>\n");
}

}  // namespace
