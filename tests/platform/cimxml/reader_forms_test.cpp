// How the decoder reads the less common spellings of values and properties:
// text in several pieces (CDATA, comments between), attribute names in other
// cases and given twice, qualifiers after the value, and numbers and
// date-times with signs, prefixes and white space.
#include "cimxml_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace xcu::test;
using namespace xcu::cimxml;

// The properties go in verbatim, so each case supplies finished XML and escapes its own text. The
// surrounding answer stays the same, which ties any difference in the outcome to the property.
std::string instance_with(const std::string &properties) {
    return "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
           "PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"GetInstance\">"
           "<IRETURNVALUE><INSTANCE CLASSNAME=\"X\">" +
           properties + "</INSTANCE></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>";
}

// Property p of the one instance the answer holds.
CMPIData property(const Response &rsp, const char *p) {
    // The item is taken as an instance without a look at its type, so this suits only answers
    // built by instance_with. The at call throws on an answer without items instead of reading
    // past the end, and inst is borrowed from rsp, which must outlive its use.
    const CMPIInstance *inst = rsp.items.at(0).get().value.inst;
    return inst->ft->getProperty(inst, p, nullptr);
}

// The pieces are joined before the value is converted: "1<!-- -->2" reads as 12, and " 7 " from a
// CDATA section still reads as the number 7.
TEST(CimXmlReaderForms, TextInPiecesIsOneValueWithinTheLimit) {
    const struct {
        const char *what, *value;
        CMPIType type;
        const char *read;  // nullptr: refused as too large
    } cases[] = {
        {"pieces", "a<![CDATA[<b>]]>c<!-- note -->d", CMPI_string, "a<b>cd"},
        {"CDATA first", "<![CDATA[x&]]>y", CMPI_string, "x&y"},
        {"CDATA only", "<![CDATA[ 7 ]]>", CMPI_uint8, "7"},
        {"number around a comment", "1<!-- -->2", CMPI_uint8, "12"},
        {"entities", "&lt;&#x41;&amp;", CMPI_string, "<A&"},
        {"pieces at the limit", "abcd<![CDATA[efgh]]>", CMPI_string, "abcdefgh"},
        {"pieces beyond it", "abcd<![CDATA[efgh]]>i", CMPI_string, nullptr},
        {"one piece beyond it", "abcdefghi", CMPI_string, nullptr},
    };
    DecodeOptions opt;
    // The limit counts the bytes of the joined, decoded text and not those of the markup. "abcd"
    // and "efgh" make exactly 8 and pass, and one more "i" makes 9 and is refused. The entities
    // case is 15 bytes long as written but passes, since it decodes to 3.
    opt.limits.max_value_bytes = 8;
    for (const auto &c : cases) {
        const std::string type = c.type == CMPI_string ? "string" : "uint8";
        Response rsp;
        const Status st =
            decode_response(instance_with("<PROPERTY NAME=\"p\" TYPE=\"" + type + "\"><VALUE>" +
                                          c.value + "</VALUE></PROPERTY>"),
                            rsp, opt);
        // The description is searched for the phrase and not compared whole, so it may say more
        // around it.
        if (c.read == nullptr) {
            EXPECT_NE(st.description.find("VALUE larger than the limit"), std::string::npos)
                << c.what << ": " << st.description;
            continue;
        }
        // A failed decode must end the test here, because property would then look for an item
        // that may not exist. The cases after the failing one do not run.
        ASSERT_TRUE(st.ok()) << c.what << ": " << st.description;
        const CMPIData d = property(rsp, "p");
        EXPECT_EQ(d.type, c.type) << c.what;
        EXPECT_EQ(show(d), c.read) << c.what;
    }
}

// XML treats NAME and name as two different attributes, so both may stand in one tag; the decoder
// folds their case and keeps the first, here "p" with type string. A qualifier may come after the
// VALUE it affects, so whether the text is an embedded object is not settled when the VALUE is
// read.
TEST(CimXmlReaderForms, PropertiesInOtherSpellingsAndOrders) {
    // The markup is escaped once, so the VALUE holds plain text that becomes an INSTANCE element
    // only after its references are replaced. Written unescaped, it would be a child element of
    // VALUE instead.
    const std::string embedded = "&lt;INSTANCE CLASSNAME=&quot;E&quot;/&gt;";
    const struct {
        const char *what;
        std::string property;
        CMPIType type;
        const char *read;  // text of a simple value, nullptr for an object
    } cases[] = {
        {"lower-case names", "<PROPERTY name=\"p\" type=\"uint8\"><VALUE>7</VALUE></PROPERTY>",
         CMPI_uint8, "7"},
        {"mixed case, attributes reversed",
         "<PROPERTY Type=\"UINT16\" Name=\"p\"><VALUE>9</VALUE></PROPERTY>", CMPI_uint16, "9"},
        {"the first of a name counts",
         "<PROPERTY NAME=\"p\" name=\"q\" TYPE=\"string\" Type=\"uint8\"><VALUE>x</VALUE>"
         "</PROPERTY>",
         CMPI_string, "x"},
        {"embedded, word in another case",
         "<PROPERTY NAME=\"p\" TYPE=\"string\" embeddedobject=\"INSTANCE\"><VALUE>" + embedded +
             "</VALUE></PROPERTY>",
         CMPI_instance, nullptr},
        {"qualifier after the value",
         "<PROPERTY NAME=\"p\" TYPE=\"string\"><VALUE>" + embedded +
             "</VALUE><QUALIFIER NAME=\"EmbeddedInstance\" TYPE=\"string\"><VALUE>E</VALUE>"
             "</QUALIFIER></PROPERTY>",
         CMPI_instance, nullptr},
        {"second qualifier marks it",
         "<PROPERTY NAME=\"p\" TYPE=\"string\"><QUALIFIER NAME=\"EmbeddedObject\" "
         "TYPE=\"boolean\"><VALUE>false</VALUE></QUALIFIER><QUALIFIER NAME=\"embeddedobject\" "
         "TYPE=\"boolean\"><VALUE> TRUE </VALUE></QUALIFIER><VALUE>" +
             embedded + "</VALUE></PROPERTY>",
         CMPI_instance, nullptr},
        {"qualifiers of a reference are not read",
         "<PROPERTY.REFERENCE NAME=\"p\"><QUALIFIER NAME=\"EmbeddedInstance\" "
         "TYPE=\"string\"><VALUE>E</VALUE></QUALIFIER><VALUE.REFERENCE><CLASSNAME NAME=\"C\"/>"
         "</VALUE.REFERENCE></PROPERTY.REFERENCE>",
         CMPI_ref, nullptr},
        {"text between elements",
         "<PROPERTY NAME=\"p\" TYPE=\"sint8\">\n  <VALUE>-3</VALUE>\n</PROPERTY>", CMPI_sint8,
         "-3"},
    };
    DecodeOptions opt;
    // The CLASSNAME in the reference case comes without a namespace, so the options supply one.
    opt.default_namespace = "root/cimv2";
    for (const auto &c : cases) {
        Response rsp;
        const Status st = decode_response(instance_with(c.property), rsp, opt);
        ASSERT_TRUE(st.ok()) << c.what << ": " << st.description;
        const CMPIData d = property(rsp, "p");
        EXPECT_EQ(d.type, c.type) << c.what;
        // For embedded instances and references only the type is checked: CMPI_instance shows that
        // the text was parsed as an object, where an unmarked property would stay a CMPI_string.
        if (c.read != nullptr) {
            EXPECT_EQ(show(d), c.read) << c.what;
        }
    }
}

// Most cases hold a fault that must win over, or give way to, something later. With 300 and then
// 1, the range error of the first VALUE is reported and not the surplus second one; with a valid
// 3, the misplaced VALUE.ARRAY is reported instead. Both the code and the full description are
// compared, so a change of wording in the decoder shows up here.
TEST(CimXmlReaderForms, AFaultyValueIsReportedBeforeWhatFollowsIt) {
    const struct {
        const char *what, *property;
        CMPIrc rc;
        const char *description;
    } cases[] = {
        {"bad first of two values",
         "<PROPERTY NAME=\"p\" TYPE=\"uint8\"><VALUE>300</VALUE><VALUE>1</VALUE></PROPERTY>",
         CMPI_RC_ERR_TYPE_MISMATCH, "CIM-XML: '300' is not a uint8"},
        {"good first of two values",
         "<PROPERTY NAME=\"p\" TYPE=\"uint8\"><VALUE>3</VALUE><QUALIFIER NAME=\"q\" "
         "TYPE=\"string\"/><VALUE.ARRAY/></PROPERTY>",
         CMPI_RC_ERR_FAILED, "CIM-XML: unexpected VALUE.ARRAY in PROPERTY"},
        {"unknown type before a misplaced value",
         "<PROPERTY NAME=\"p\" TYPE=\"uint7\"><VALUE.ARRAY/></PROPERTY>", CMPI_RC_ERR_FAILED,
         "CIM-XML: unknown type 'uint7' in PROPERTY"},
        {"element within the text",
         "<PROPERTY NAME=\"p\" TYPE=\"string\"><VALUE>a<b/></VALUE></PROPERTY>", CMPI_RC_ERR_FAILED,
         "CIM-XML: unexpected b in VALUE"},
        {"not a property", "<PROPERTY.OTHER NAME=\"p\"/>", CMPI_RC_ERR_FAILED,
         "CIM-XML: unexpected PROPERTY.OTHER in INSTANCE"},
        {"no name", "<PROPERTY.ARRAY Name2=\"p\" TYPE=\"uint8\"/>", CMPI_RC_ERR_FAILED,
         "CIM-XML: PROPERTY.ARRAY without NAME"},
    };
    for (const auto &c : cases) {
        Response rsp;
        const Status st = decode_response(instance_with(c.property), rsp);
        EXPECT_EQ(st.rc, c.rc) << c.what;
        EXPECT_EQ(st.description, c.description) << c.what;
    }
}

// The limits come in pairs, the last value that fits and the first that does not: 255 and 256 for
// uint8, or 18446744073709551615 and the next number for uint64. An accumulator that wrapped would
// read the latter as 0. A minus sign is allowed for an unsigned type when the value is zero, as in
// "-0". White space is dropped at the ends but not inside, so " 42\n" is read and "1 2" is not.
TEST(CimXmlReaderForms, NumbersAndDateTimesAsServersWriteThem) {
    const struct {
        const char *text;
        CMPIType type;
        const char *read;  // nullptr: a type mismatch
    } cases[] = {
        {"+7", CMPI_uint8, "7"},
        {" 42\n", CMPI_uint16, "42"},
        {"-0", CMPI_uint32, "0"},
        {"0x1F", CMPI_uint8, "31"},
        {"0X1f", CMPI_sint16, "31"},
        {"-0x10", CMPI_sint8, "-16"},
        {"007", CMPI_sint32, "7"},
        {"18446744073709551615", CMPI_uint64, "18446744073709551615"},
        {"18446744073709551616", CMPI_uint64, nullptr},
        {"99999999999999999999", CMPI_uint64, nullptr},
        {"-9223372036854775808", CMPI_sint64, "-9223372036854775808"},
        {"9223372036854775808", CMPI_sint64, nullptr},
        {"255", CMPI_uint8, "255"},
        {"256", CMPI_uint8, nullptr},
        {"-129", CMPI_sint8, nullptr},
        {"", CMPI_uint8, nullptr},
        {"+", CMPI_uint8, nullptr},
        {"+-1", CMPI_sint8, nullptr},
        {"1 2", CMPI_uint8, nullptr},
        {"1.0", CMPI_uint8, nullptr},
        {"\xD9\xA3", CMPI_uint8, nullptr},
        {"0x", CMPI_uint8, nullptr},
        {" true ", CMPI_boolean, "true"},
        {"FALSE", CMPI_boolean, "false"},
        {"20240229123456.789012+060", CMPI_dateTime, "20240229123456.789012+060"},
        {"\t20240229123456.789012+060 ", CMPI_dateTime, "20240229123456.789012+060"},
        {"00000001020304.000000:000", CMPI_dateTime, "00000001020304.000000:000"},
        {"20240229123456.789012+06", CMPI_dateTime, nullptr},
        {" ", CMPI_dateTime, nullptr},
    };
    for (const auto &c : cases) {
        OwnedData d;
        const Status st = parse_value(c.text, c.type, d);
        // Refused texts are tried through parse_value alone; the route through a document below
        // runs only for texts that must be read.
        if (c.read == nullptr) {
            EXPECT_EQ(st.rc, CMPI_RC_ERR_TYPE_MISMATCH) << "'" << c.text << "'";
            continue;
        }
        // The value is read below only after a success, so a failure ends the test at this text.
        ASSERT_TRUE(st.ok()) << "'" << c.text << "': " << st.description;
        EXPECT_EQ(show(d.get()), c.read) << "'" << c.text << "'";
        // The same text as a property's value, where it is read from the document.
        Response rsp;
        // Both routes must give the same text, so a change to how one of them reads numbers has to
        // be made in the other as well. The accepted texts hold no markup characters and can stand
        // in the VALUE unescaped.
        const Status in_doc = decode_response(
            instance_with(std::string("<PROPERTY NAME=\"p\" TYPE=\"") + type_name(c.type) +
                          "\"><VALUE>" + c.text + "</VALUE></PROPERTY>"),
            rsp);
        ASSERT_TRUE(in_doc.ok()) << "'" << c.text << "': " << in_doc.description;
        EXPECT_EQ(show(property(rsp, "p")), c.read) << "'" << c.text << "'";
    }
}

}  // namespace
