// The pull reader of answers against the DOM decoder: every document of the
// fuzz corpora and of the tests, and variations of the forms it reads, must
// decode to the same status and the same answer with it and without it,
// copied and in place. The common answer forms must really take it.
#include "response_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace xcu::cimxml;
using detail::AnswerPath;

// Each comparison decodes with one set of options, so a difference can only come from the reader
// or from the way of decoding. Tests of the limits pass their own; the others take the defaults.
DecodeOptions options(const Limits &limits = {}) {
    DecodeOptions opt;
    opt.limits = limits;
    opt.default_namespace = "root/cimv2";
    return opt;
}

// Both ways and both readers agree; whether the pull reader took it.
bool same_both_ways(std::string_view xml, const DecodeOptions &opt = options()) {
    // The DOM decoder with the flag false is the yardstick, and the three other combinations of
    // reader and flag are compared with it. They use EXPECT, so one call can report several
    // differences and still return its result.
    const std::string dom = xcu::test::decoded_text(xml, opt, AnswerPath::Dom, false);
    EXPECT_EQ(xcu::test::decoded_text(xml, opt, AnswerPath::Pull, false), dom) << xml;
    EXPECT_EQ(xcu::test::decoded_text(xml, opt, AnswerPath::Pull, true), dom) << xml;
    EXPECT_EQ(xcu::test::decoded_text(xml, opt, AnswerPath::Dom, true), dom) << xml;
    // Equal texts cannot tell which reader did the work, so the pull reader is called directly and
    // its return value passed on. False is no failure in itself: it means that the document was
    // left to the DOM decoder, and the caller decides whether that was expected.
    Response rsp;
    return detail::read_answer(xml, rsp, opt);
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string and no error, so
// callers count files or documents to notice when there was nothing to read.
std::string file_text(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tests read the source tree at run time, so it must still be in the place the build recorded.
const std::filesystem::path kSource = XCU_SOURCE_DIR;

TEST(AnswerReader, CorporaDecodeAlike) {
    std::size_t files = 0;
    for (const char *dir : {"fuzz/platform/cimxml/corpus/cimxml_response_fuzzer",
                            "fuzz/platform/cimclient/corpus/cimclient_answer_fuzzer"})
        for (const auto &e : std::filesystem::directory_iterator(kSource / dir)) {
            // The result is ignored on purpose: a corpus holds inputs of any kind, and either
            // reader may be the one to deal with them. Only the agreement of the two counts.
            same_both_ways(file_text(e.path()));
            ++files;
        }
    // Guards against a test that passes because a directory was emptied. A missing directory is
    // noticed earlier, since directory_iterator throws.
    EXPECT_GT(files, 10u);
}

// The documents the tests of the CIM-XML module and of the client decode,
// taken from their raw string literals.
TEST(AnswerReader, TestDocumentsDecodeAlike) {
    // The scan knows only raw literals without a delimiter word. This source file lies in one of
    // the two directories and is scanned as well; the patterns below have a backslash before the
    // quote and so do not match themselves. Writing the opening sequence unescaped here, even in a
    // comment, would be taken as the start of a document.
    std::size_t docs = 0;
    for (const char *dir : {"tests/platform/cimxml", "tests/platform/cimclient"})
        for (const auto &e : std::filesystem::directory_iterator(kSource / dir)) {
            const std::string src = file_text(e.path());
            for (std::size_t at = src.find("R\"("); at != std::string::npos;
                 at = src.find("R\"(", at)) {
                const std::size_t end = src.find(")\"", at);
                // Without a closing sequence, end would be npos and the length below meaningless,
                // so the test stops here.
                ASSERT_NE(end, std::string::npos);
                // The opening sequence has three characters. With it at 10 and the closing one at
                // 19, the document starts at 13 and has 19 - 10 - 3 = 6 characters.
                const std::string doc = src.substr(at + 3, end - at - 3);
                // Moves past this literal before the continue below can be reached; otherwise the
                // next search would find the same opening again and never end.
                at = end;
                // Literals without a CIM element are other test data and would say nothing about
                // answers.
                if (doc.find("<CIM") == std::string::npos)
                    continue;
                same_both_ways(doc);
                ++docs;
            }
        }
    EXPECT_GT(docs, 5u);
}

// Wraps items in a complete answer. The method name need not suit the items: some cases put
// instance names under the default name and are still read. Cases cut or replace exact pieces of
// this text, such as the ID attribute, so a change of spelling, spacing or attribute order here
// has to be carried over to them.
std::string answer(std::string_view items, std::string_view method = "EnumerateInstances") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" "
           "DTDVERSION=\"2.0\"><MESSAGE ID=\"1001\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP>"
           "<IMETHODRESPONSE NAME=\"" +
           std::string(method) + "\"><IRETURNVALUE>" + std::string(items) +
           "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

// The parameter cls is a whole attribute, not just a name, and goes into both the path and the
// instance, which therefore agree on the class. The keys and properties are markup and are
// inserted as they are.
std::string named(std::string_view keys, std::string_view properties,
                  std::string_view cls = "CLASSNAME=\"X_C\"") {
    return "<VALUE.NAMEDINSTANCE><INSTANCENAME " + std::string(cls) + ">" + std::string(keys) +
           "</INSTANCENAME><INSTANCE " + std::string(cls) + ">" + std::string(properties) +
           "</INSTANCE></VALUE.NAMEDINSTANCE>";
}

// With empty attrs the start tag keeps a space before its closing bracket, which XML allows; the
// cases for untyped keys use it.
std::string key(std::string_view name, std::string_view attrs, std::string_view value) {
    return "<KEYBINDING NAME=\"" + std::string(name) + "\"><KEYVALUE " + std::string(attrs) + ">" +
           std::string(value) + "</KEYVALUE></KEYBINDING>";
}

// Nothing is escaped or added: attrs must bring its own NAME, which lets cases leave it out,
// repeat it or change the order, and value is child markup that must bring its own VALUE element.
std::string property(std::string_view attrs, std::string_view value) {
    return "<PROPERTY " + std::string(attrs) + ">" + std::string(value) + "</PROPERTY>";
}

std::string array(std::string_view attrs, std::string_view items) {
    return "<PROPERTY.ARRAY " + std::string(attrs) + "><VALUE.ARRAY>" + std::string(items) +
           "</VALUE.ARRAY></PROPERTY.ARRAY>";
}

// As with arrays, the wrapper is always there: an empty path gives an empty VALUE.REFERENCE, which
// is a different case from a reference property that has no child at all.
std::string reference(std::string_view attrs, std::string_view path) {
    return "<PROPERTY.REFERENCE " + std::string(attrs) + "><VALUE.REFERENCE>" + std::string(path) +
           "</VALUE.REFERENCE></PROPERTY.REFERENCE>";
}

// The class name contains an entity, so each path built from this also checks that references are
// unescaped. It must stay above the two constants that use it, because constants of one source
// file are initialized in the order they are written.
const std::string kInstanceName =
    "<INSTANCENAME CLASSNAME=\"R_&amp;\"><KEYBINDING NAME=\"k\"><KEYVALUE VALUETYPE=\"numeric\">"
    "-1</KEYVALUE></KEYBINDING></INSTANCENAME>";
// A path with a namespace of two parts but no host; kInstancePath below adds the host, so that the
// three constants cover the three kinds of instance path.
const std::string kLocalPath =
    "<LOCALINSTANCEPATH><LOCALNAMESPACEPATH><NAMESPACE NAME=\"a\"/><NAMESPACE NAME=\"b\"/>"
    "</LOCALNAMESPACEPATH>" +
    kInstanceName + "</LOCALINSTANCEPATH>";
const std::string kInstancePath =
    "<INSTANCEPATH><NAMESPACEPATH><HOST>h</HOST><LOCALNAMESPACEPATH><NAMESPACE NAME=\"c\"/>"
    "</LOCALNAMESPACEPATH></NAMESPACEPATH>" +
    kInstanceName + "</INSTANCEPATH>";
// A reference to a class instead of an instance, for a case that the pull reader leaves to the DOM
// decoder.
const std::string kPathOfClass =
    "<LOCALCLASSPATH><LOCALNAMESPACEPATH><NAMESPACE NAME=\"a\"/></LOCALNAMESPACEPATH>"
    "<CLASSNAME NAME=\"K\"/></LOCALCLASSPATH>";

// doc with the first from replaced by to.
std::string with(std::string doc, std::string_view from, std::string_view to) {
    // The text in from must occur in doc: when find returns npos, replace throws
    // std::out_of_range. A case whose piece no longer matches the text of answer() therefore fails
    // instead of quietly testing the unchanged document.
    return doc.replace(doc.find(from), from.size(), to);
}

const std::string kKey = key("Id", "VALUETYPE=\"string\"", "a");

// Variations of the forms the pull reader reads, each taken by it (true) or
// left to the DOM decoder; every one must decode alike.
TEST(AnswerReader, VariationsDecodeAlike) {
    // Some of the values sit at a boundary. The numeric key 18446744073709551615 is the largest
    // 64-bit unsigned number and 99999999999999999999 is beyond it, yet both are read; a uint8 key
    // of 300 is over 255 and a sint8 element of -300 is under -128, so these are left. The answer
    // cut at 150 characters ends inside the start tag of IMETHODRESPONSE, 20 characters into it.
    const struct {
        std::string doc;
        // False covers two kinds of document: those with a fault, where the DOM decoder has to
        // produce the error, and those well formed but outside what the pull reader handles, such
        // as comments, CDATA, qualifiers or embedded objects. When the reader learns a new form,
        // its case has to change to true.
        bool pulled;
    } cases[] = {
        // Entities in names and values, attribute order, quotes, white space.
        {answer(named(key("I&amp;d", "VALUETYPE='string'", "&lt;a&gt; &#233;&#x1F600;"),
                      property("TYPE=\"string\" NAME=\"N&quot;\" CLASSORIGIN='O&apos;'",
                               "<VALUE>&amp;&#65;</VALUE>"),
                      "CLASSNAME=\"X&amp;C\"")),
         true},
        {answer("\n <VALUE.NAMEDINSTANCE >\n  <INSTANCENAME\tCLASSNAME='X_C' >" + kKey +
                "</INSTANCENAME>\n  <INSTANCE CLASSNAME=\"X_C\" xml:lang=\"en\">\n   " +
                property("NAME=\"A\"\n TYPE=\"uint8\"", "<VALUE>7</VALUE>") +
                "\n  </INSTANCE>\n </VALUE.NAMEDINSTANCE>\n"),
         true},
        // Empty and white-space values, properties without a value.
        {answer(named(kKey, property("NAME=\"A\" TYPE=\"string\"", "<VALUE/>") +
                                property("NAME=\"B\" TYPE=\"string\"", "<VALUE></VALUE>") +
                                property("NAME=\"C\" TYPE=\"string\"", "<VALUE> \n </VALUE>") +
                                property("NAME=\"D\" TYPE=\"uint32\"", "<VALUE> 12 </VALUE>") +
                                "<PROPERTY NAME=\"E\" TYPE=\"uint16\"/>" +
                                property("NAME=\"F\"", "") + "<PROPERTY.ARRAY NAME=\"G\"/>" +
                                "<PROPERTY.ARRAY NAME=\"H\" TYPE=\"sint8\"/>")),
         true},
        // Every type, and values without a type, which are guessed.
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"boolean\"", "<VALUE>true</VALUE>") +
                                property("NAME=\"b\" TYPE=\"char16\"", "<VALUE>&#233;</VALUE>") +
                                property("NAME=\"c\" TYPE=\"real32\"", "<VALUE>1.5e3</VALUE>") +
                                property("NAME=\"d\" TYPE=\"real64\"", "<VALUE>-INF</VALUE>") +
                                property("NAME=\"e\" TYPE=\"sint64\"", "<VALUE>-9</VALUE>") +
                                property("NAME=\"f\" TYPE=\"uint64\"", "<VALUE>0x1F</VALUE>") +
                                property("NAME=\"g\" TYPE=\"datetime\"",
                                         "<VALUE>20240229123456.789012+060</VALUE>") +
                                property("NAME=\"h\" TYPE=\"datetime\"",
                                         "<VALUE>2024**29123456.789012+060</VALUE>") +
                                property("NAME=\"i\"", "<VALUE>-12</VALUE>") +
                                property("NAME=\"j\"", "<VALUE>12</VALUE>") +
                                property("NAME=\"k\"", "<VALUE>FALSE</VALUE>") +
                                property("NAME=\"l\"", "<VALUE>12x</VALUE>"))),
         true},
        // Arrays typed and guessed, with nulls, empty.
        {answer(named(
             kKey,
             array("NAME=\"a\" TYPE=\"uint16\"", "<VALUE>1</VALUE><VALUE.NULL/><VALUE>3</VALUE>") +
                 array("NAME=\"b\"", "<VALUE>1</VALUE><VALUE>2</VALUE>") +
                 array("NAME=\"c\"", "<VALUE>1</VALUE><VALUE>-2</VALUE>") +
                 array("NAME=\"d\"", "<VALUE.NULL/>") + array("NAME=\"e\" TYPE=\"string\"", "") +
                 array("NAME=\"f\" TYPE=\"string\"", "\n<VALUE>x&amp;</VALUE>\n<VALUE/>\n") +
                 array("NAME=\"g\" TYPE=\"datetime\"",
                       "<VALUE>20240101000000.000000+000</VALUE>"))),
         true},
        // Keys of every kind; a class named by its key alone.
        {answer(named(key("a", "VALUETYPE=\"boolean\"", "TRUE") +
                          key("b", "VALUETYPE=\"numeric\"", "-1") +
                          key("c", "VALUETYPE=\"numeric\"", "18446744073709551615") +
                          key("d", "VALUETYPE=\"numeric\"", "1.5") +
                          key("e", "VALUETYPE=\"numeric\"", "99999999999999999999") +
                          key("f", "TYPE=\"uint8\"", "8") +
                          key("g", "TYPE=\"datetime\"", "20240229123456.789012+060") +
                          key("h", "", "plain") + key("i", "VALUETYPE=\"String\"", "x") +
                          key("j", "TYPE=\"char16\" VALUETYPE=\"string\"", "c"),
                      "")),
         true},
        {answer("<INSTANCENAME CLASSNAME=\"A\"><KEYVALUE>x</KEYVALUE></INSTANCENAME>"
                "<INSTANCENAME CLASSNAME=\"B\"></INSTANCENAME><INSTANCENAME CLASSNAME=\"C\">" +
                    key("k", "", "1") + "</INSTANCENAME>",
                "EnumerateInstanceNames"),
         true},
        // References, in properties and keys, to paths of each kind, nested.
        {answer(named("<KEYBINDING NAME=\"r\"><VALUE.REFERENCE>" + kLocalPath +
                          "</VALUE.REFERENCE></KEYBINDING><KEYBINDING NAME=\"s\"><VALUE.REFERENCE>"
                          "<INSTANCENAME CLASSNAME=\"R\"><KEYBINDING NAME=\"t\"><VALUE.REFERENCE>" +
                          kInstanceName +
                          "</VALUE.REFERENCE></KEYBINDING></INSTANCENAME>"
                          "</VALUE.REFERENCE></KEYBINDING>" +
                          kKey,
                      reference("NAME=\"r\" CLASSORIGIN=\"O\" TYPE=\"bogus\"", kInstanceName) +
                          reference("NAME=\"a_rather_long_reference_name\"", kLocalPath) +
                          reference("NAME=\"p\"", kInstancePath) +
                          "<PROPERTY.REFERENCE NAME=\"n\"/>")),
         true},
        {answer("<INSTANCENAME CLASSNAME=\"A\"><VALUE.REFERENCE>" + kInstancePath +
                "</VALUE.REFERENCE></INSTANCENAME><VALUE.NAMEDINSTANCE>" + kLocalPath +
                "<INSTANCE CLASSNAME=\"B\"/></VALUE.NAMEDINSTANCE>"),
         true},
        // The other forms it reads.
        {answer("<INSTANCE CLASSNAME=\"X_C\">" + property("NAME=\"a\"", "<VALUE>1</VALUE>") +
                    "</INSTANCE>",
                "GetInstance"),
         true},
        {answer("<VALUE.OBJECTWITHPATH><INSTANCEPATH><NAMESPACEPATH><HOST>h&amp;1</HOST>"
                "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"\"/><NAMESPACE "
                "NAME=\"x\"/></LOCALNAMESPACEPATH></NAMESPACEPATH><INSTANCENAME "
                "CLASSNAME=\"X_C\">" +
                    kKey +
                    "</INSTANCENAME></INSTANCEPATH><INSTANCE CLASSNAME=\"X_C\"/>"
                    "</VALUE.OBJECTWITHPATH><VALUE.OBJECTWITHPATH><INSTANCEPATH><NAMESPACEPATH>"
                    "<HOST/><LOCALNAMESPACEPATH/></NAMESPACEPATH><INSTANCENAME "
                    "CLASSNAME=\"Y\"/></INSTANCEPATH><INSTANCE CLASSNAME=\"Y\"/>"
                    "</VALUE.OBJECTWITHPATH><VALUE.NAMEDINSTANCE><INSTANCE CLASSNAME=\"Z\"/>"
                    "</VALUE.NAMEDINSTANCE>",
                "Associators"),
         true},
        {answer("<OBJECTPATH><INSTANCEPATH><NAMESPACEPATH><HOST>h</HOST><LOCALNAMESPACEPATH>"
                "<NAMESPACE NAME=\"a\"/></LOCALNAMESPACEPATH></NAMESPACEPATH><INSTANCENAME "
                "CLASSNAME=\"X_C\"/></INSTANCEPATH></OBJECTPATH><OBJECTPATH><INSTANCENAME "
                "CLASSNAME=\"Y\"/></OBJECTPATH>",
                "AssociatorNames"),
         true},
        {answer("<CLASSNAME NAME=\"A\"/><CLASSNAME NAME=\"B&lt;\"></CLASSNAME>",
                "EnumerateClassNames"),
         true},
        {answer(""), true},
        {with(answer(""), "<IRETURNVALUE></IRETURNVALUE>", "<IRETURNVALUE/><IRETURNVALUE/>"), true},
        {"<CIM><MESSAGE ID=\"1\"><SIMPLERSP><IMETHODRESPONSE NAME=\"X\"/></SIMPLERSP>"
         "</MESSAGE></CIM>",
         true},
        // Faults, each found by the DOM decoder.
        {answer(named(key("a", "TYPE=\"uint8\"", "300"), "")), false},
        {answer(named(key("a", "TYPE=\"bogus\"", "1"), "")), false},
        {answer(named(key("a", "VALUETYPE=\"bogus\"", "1"), "")), false},
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"uint8\"", "<VALUE>x</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"reference\"", "<VALUE>x</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"boolean\"", "<VALUE>yes</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"datetime\"", "<VALUE>soon</VALUE>"))),
         false},
        {answer(named(kKey, array("NAME=\"a\" TYPE=\"sint8\"", "<VALUE>-300</VALUE>"))), false},
        {answer(named(kKey, property("TYPE=\"string\"", "<VALUE>x</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE>x</VALUE><VALUE>y</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE.ARRAY/>"))), false},
        {answer(named(kKey, array("NAME=\"a\"", "<VALUE.ARRAY/>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE>x<B/></VALUE>"))), false},
        {answer(named(kKey, "<FOO/>")), false},
        {answer("<INSTANCE/>"), false},
        {answer("<INSTANCENAME/>"), false},
        {answer("<INSTANCENAME CLASSNAME=\"A\"><KEYVALUE>x</KEYVALUE><KEYVALUE/></INSTANCENAME>"),
         false},
        {answer("<INSTANCENAME CLASSNAME=\"A\"><KEYBINDING NAME=\"k\"/></INSTANCENAME>"), false},
        {answer("<INSTANCENAME CLASSNAME=\"A\"><KEYBINDING/></INSTANCENAME>"), false},
        {answer("<FOO/>"), false},
        {with(answer(""), "CIMVERSION=\"2.0\"", "CIMVERSION=\"3.0\""), false},
        {with(answer(""), "DTDVERSION=\"2.0\"", "DTDVERSION=\"2\""), false},
        {with(answer(""), "PROTOCOLVERSION=\"1.0\"", "PROTOCOLVERSION=\"2.0\""), false},
        {with(answer(""), " ID=\"1001\"", ""), false},
        {with(answer(""), " NAME=\"EnumerateInstances\"", ""), false},
        {with(answer(""), "<SIMPLERSP>", "<SIMPLERSP><IMETHODRESPONSE NAME=\"X\"/>"), false},
        {with(answer(""), "<SIMPLERSP>", "<MULTIRSP/><SIMPLERSP>"), false},
        {answer("") + "<CIM/>", false},
        {answer("") + "junk", false},
        {answer("").substr(0, 150), false},
        // Forms it leaves to the DOM decoder.
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"string\" EmbeddedObject=\"instance\"",
                                     "<VALUE>&lt;INSTANCE CLASSNAME=\"E\"/&gt;</VALUE>"))),
         false},
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"string\"",
                                     "<QUALIFIER NAME=\"EmbeddedInstance\" "
                                     "TYPE=\"string\"><VALUE>E</VALUE></QUALIFIER><VALUE>&lt;"
                                     "INSTANCE CLASSNAME=\"E\"/&gt;</VALUE>"))),
         false},
        {answer(named(kKey, "<QUALIFIER NAME=\"Q\" TYPE=\"string\"/>")), false},
        {answer(named(kKey, property("NAME=\"a\" TYPE=\"instance\"", "<VALUE/>"))), false},
        {answer(named(kKey, property("name=\"a\"", "<VALUE>x</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\" NAME=\"b\"", "<VALUE>x</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE>x</VALUE><!-- c -->"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE><![CDATA[<x>]]></VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE>a\r\nb</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE>&#0;</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "<VALUE>&nbsp;</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\"", "junk<VALUE>x</VALUE>"))), false},
        {answer(named(kKey, property("NAME=\"a\" CLASSORIGIN=\"x\ty\"", "<VALUE>x</VALUE>"))),
         false},
        {answer(named(kKey, reference("NAME=\"r\" CLASSORIGIN=\"O\"", kPathOfClass))), false},
        {answer(named(kKey,
                      reference("NAME=\"r\"", "<OBJECTPATH>" + kInstanceName + "</OBJECTPATH>"))),
         false},
        {answer(named(kKey, reference("NAME=\"r\"", kInstanceName + kInstanceName))), false},
        {answer(named(kKey, reference("NAME=\"r\"", ""))), false},
        {answer(
             named(kKey, "<PROPERTY.REFERENCE NAME=\"r\"><VALUE>x</VALUE></PROPERTY.REFERENCE>")),
         false},
        {answer("<VALUE>1</VALUE>", "GetProperty"), false},
        {answer("<CLASS NAME=\"A\"/>", "GetClass"), false},
        {"<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">"
         "<SIMPLERSP><IMETHODRESPONSE NAME=\"X\"><ERROR CODE=\"6\" DESCRIPTION=\"gone\"/>"
         "</IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>",
         false},
        {"<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\">"
         "<SIMPLERSP><METHODRESPONSE NAME=\"M\"><RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>0"
         "</VALUE></RETURNVALUE></METHODRESPONSE></SIMPLERSP></MESSAGE></CIM>",
         false},
        {"<!DOCTYPE CIM>" + answer(""), false},
    };
    // Equality is checked in both directions: a form that the reader stops taking fails the test
    // just like one it starts to take, even when the decoded answers still agree. The document is
    // printed, since the cases have no names.
    for (const auto &c : cases) EXPECT_EQ(same_both_ways(c.doc), c.pulled) << c.doc;
}

// A document nested exactly as deep as the limit, and one level deeper; a
// value as large as the limit, and one byte larger; a document at its size
// and markup bounds.
TEST(AnswerReader, LimitsHoldAlike) {
    // Both branches of this document end at the ninth level: the property at its VALUE, the key at
    // its KEYVALUE, below INSTANCENAME and KEYBINDING. Making either deeper changes the depth set
    // below. The value 12345 has five bytes, which the value limits of 5 and 4 rely on.
    const std::string doc = answer(named(kKey, property("NAME=\"a\"", "<VALUE>12345</VALUE>")));
    // CIM MESSAGE SIMPLERSP IMETHODRESPONSE IRETURNVALUE VALUE.NAMEDINSTANCE
    // INSTANCE PROPERTY VALUE.
    const std::size_t depth = 9;
    // Every opening bracket counts, those of the XML declaration and of end tags included. It is
    // computed from the text, as the size is, so that edits to the document need no new number
    // here.
    const std::size_t markup = static_cast<std::size_t>(std::count(doc.begin(), doc.end(), '<'));
    const struct {
        // The initializers below are positional: document bytes, markup count, depth, value bytes.
        // Each pair of cases sets one bound exactly at the document's own measure and then one
        // lower, with the others left roomy or exact, so a false can be put down to a single
        // limit.
        Limits limits;
        bool pulled;
    } cases[] = {
        {Limits{64u << 20, 4000000, depth, 16u << 20}, true},
        {Limits{64u << 20, 4000000, depth - 1, 16u << 20}, false},
        {Limits{64u << 20, 4000000, 48, 5}, true},
        {Limits{64u << 20, 4000000, 48, 4}, false},
        {Limits{doc.size(), markup, 48, 16u << 20}, true},
        {Limits{doc.size() - 1, markup, 48, 16u << 20}, false},
        {Limits{doc.size(), markup - 1, 48, 16u << 20}, false},
    };
    // The DOM decoder gets the same limits inside same_both_ways, so both readers must also give
    // the same status when a bound is crossed.
    for (const auto &c : cases)
        EXPECT_EQ(same_both_ways(doc, options(c.limits)), c.pulled)
            << c.limits.max_depth << " " << c.limits.max_value_bytes;
}

// The answers the CIM server writes, in every form the pull reader reads,
// and a long one.
TEST(AnswerReader, ServerAnswersTakeIt) {
    // Keeps the instances alive: the entries in items, and the paths taken from the instances
    // later, are bare pointers. It must outlive the encoding at the end of the test.
    std::vector<Owned<CMPIInstance>> owned;
    std::vector<CMPIData> items;
    // A thousand instances make the answer long, while the varying keys and values keep its
    // elements from being identical.
    for (int i = 0; i < 1000; ++i) {
        Owned<CMPIObjectPath> op(native_new_CMPIObjectPath("root/x", "X_Firmware", nullptr));
        const std::string id = "fw:" + std::to_string(i);
        // For CMPI_chars the value pointer is the C string itself and not a CMPIValue holding it,
        // hence the cast. The other types below pass the address of a CMPIValue.
        op->ft->addKey(op.get(), "InstanceID", reinterpret_cast<const CMPIValue *>(id.c_str()),
                       CMPI_chars);
        CMPIValue n{};
        n.uint16 = static_cast<CMPIUint16>(i);
        op->ft->addKey(op.get(), "Slot", &n, CMPI_uint16);
        Owned<CMPIInstance> inst(native_new_CMPIInstance(op.get(), nullptr));
        // The text holds the characters that have special meaning in XML, and a tab and a line
        // end, so the encoder has to escape and the readers must restore them.
        inst->ft->setProperty(inst.get(), "ElementName",
                              reinterpret_cast<const CMPIValue *>("primary <&> \"backup\" \t\n"),
                              CMPI_chars);
        // The same number serves as key and as property. The origin given here makes the property
        // carry a class origin, unlike the others.
        inst->ft->setPropertyWithOrigin(inst.get(), "Slot", &n, CMPI_uint16, "X_Base");
        CMPIValue b{};
        // Odd instances get true and even ones false, so both spellings occur in the answer.
        b.boolean = i % 2;
        inst->ft->setProperty(inst.get(), "Enabled", &b, CMPI_boolean);
        Owned<CMPIDateTime> when(
            native_new_CMPIDateTime_fromChars("20240229123456.789012+060", nullptr));
        CMPIValue w{};
        w.dateTime = when.get();
        inst->ft->setProperty(inst.get(), "Released", &w, CMPI_dateTime);
        Owned<CMPIArray> arr(native_new_CMPIArray(2, CMPI_real64, nullptr));
        CMPIValue r{};
        // Many of these products have no short decimal form: for i = 3 the double is
        // 0.30000000000000004. The readers have to agree on such long numbers too. Only element 0
        // is set; element 1 stays as the array was created.
        r.real64 = 0.1 * i;
        arr->ft->setElementAt(arr.get(), 0, &r, CMPI_real64);
        CMPIValue a{};
        a.array = arr.get();
        inst->ft->setProperty(inst.get(), "Readings", &a, CMPI_real64A);
        // A null pointer sets a property that has a type but no value.
        inst->ft->setProperty(inst.get(), "Vendor", nullptr, CMPI_string);
        // Zero initialization leaves the state at 0, which CMPI defines as a good value, so only
        // type and value need to be filled in.
        CMPIData d{};
        d.type = CMPI_instance;
        d.value.inst = inst.get();
        items.push_back(d);
        owned.push_back(std::move(inst));
    }
    // The forms that return names take object paths and not instances, so a second list is built
    // from the same objects, in the same order.
    std::vector<CMPIData> paths;  // the instances' own
    for (const Owned<CMPIInstance> &inst : owned) {
        CMPIData d{};
        d.type = CMPI_ref;
        d.value.ref = inst->ft->getObjectPath(inst.get(), nullptr);
        paths.push_back(d);
    }
    // Each form is paired with the list that holds its kind of data. The count limits how much of
    // it is encoded: Instance stands for a single object and takes one, and ClassNames takes the
    // first three paths, which all have the same class.
    const struct {
        ReturnForm form;
        const std::vector<CMPIData> &items;
        std::size_t count;
    } forms[] = {
        {ReturnForm::NamedInstances, items, items.size()},
        {ReturnForm::Instance, items, 1},
        {ReturnForm::ObjectsWithPath, items, items.size()},
        {ReturnForm::InstanceNames, paths, paths.size()},
        {ReturnForm::ObjectPaths, paths, paths.size()},
        {ReturnForm::ClassNames, paths, 3},
    };
    for (const auto &f : forms) {
        std::string xml;
        // ASSERT stops the test when encoding fails, so the readers are not compared on incomplete
        // text. The string is new in every round and holds one answer only.
        ASSERT_TRUE(
            encode_imethod_response(xml, "7", "Op", f.form, std::span(f.items.data(), f.count), {})
                .ok());
        // Agreement is not enough here: the pull reader must take each form itself. If the encoder
        // begins to write something that this reader leaves to the DOM decoder, this line fails
        // although decoding still works. The number printed is the position of the form in its
        // enumeration.
        EXPECT_TRUE(same_both_ways(xml)) << static_cast<int>(f.form);
    }
}

}  // namespace
