// The class scanner on CIM-XML class texts in memory: the MOF it writes for
// every member kind and qualifier value, the registration entry, and the
// texts it refuses without reading past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "class_parse/mof_scan.h"
#include "xcuschema/class_parse.h"

using xcu::schema::append_class_mof;

namespace {

std::string class_xml(const std::string &inside, const std::string &head = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM><MESSAGE><SIMPLERSP>"
           "<IMETHODRESPONSE NAME=\"GetClass\"><IRETURNVALUE><CLASS NAME=\"ZAV_Foo\"" +
           head + ">" + inside +
           "</CLASS></IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP>"
           "</MESSAGE></CIM>";
}

std::string qualifier(const std::string &name, const std::string &type, const std::string &value) {
    return "<QUALIFIER NAME=\"" + name + "\" TYPE=\"" + type + "\">" + value + "</QUALIFIER>";
}

// The MOF of a class text, or "FAILED".
std::string mof(const std::string &xml, int *association = nullptr) {
    std::string out;
    int assoc = -1;
    const bool ok = append_class_mof(out, "ZAV_Foo", xml.c_str(), assoc);
    if (association != nullptr) {
        *association = assoc;
    }
    return ok ? out : "FAILED";
}

TEST(Mof, TheElevenLineExample) {
    const std::string xml = class_xml(
        qualifier("Description", "string", "<VALUE>text</VALUE>") +
            "<PROPERTY NAME=\"Name\" TYPE=\"string\">" +
            qualifier("Key", "boolean", "<VALUE>TRUE</VALUE>") +
            "</PROPERTY>"
            "<METHOD NAME=\"Reset\" TYPE=\"uint32\"><PARAMETER NAME=\"Mode\" TYPE=\"uint16\">" +
            qualifier("IN", "boolean", "<VALUE>TRUE</VALUE>") + "</PARAMETER></METHOD>",
        " SUPERCLASS=\"CIM_LogicalElement\"");
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    int association = -1;
    ASSERT_EQ(write_mof_file(f, "ZAV_Foo", xml.c_str(), &association), 0);
    std::fclose(f);
    const std::unique_ptr<char, decltype(&std::free)> owned(buf, &std::free);
    EXPECT_EQ(std::string(buf, len),
              "// ZAV_Foo\n"
              "[Description(\"text\")]\n"
              "class ZAV_Foo : CIM_LogicalElement {\n"
              "[Key(TRUE)]\n"
              "string Name;\n"
              "\n"
              "uint32 Reset([IN(TRUE)]\n"
              "uint16 Mode);\n"
              "\n"
              "};\n"
              "\n");
    EXPECT_EQ(association, 0);
}

struct Case {
    const char *name;
    std::string inside;
    std::string members;  // the MOF between "{\n" and "};\n\n"
};

class Members : public ::testing::TestWithParam<Case> {};

TEST_P(Members, AreWrittenAsTheirKindSays) {
    EXPECT_EQ(mof(class_xml(GetParam().inside)),
              "class ZAV_Foo {\n" + GetParam().members + "};\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Members,
    ::testing::Values(
        Case{"Property", "<PROPERTY NAME=\"Name\" TYPE=\"string\"></PROPERTY>", "string Name;\n\n"},
        Case{"PropertyArray",
             "<PROPERTY.ARRAY NAME=\"Codes\" TYPE=\"uint16\" ARRAYSIZE=\"4\"></PROPERTY.ARRAY>",
             "uint16 Codes[];\n\n"},
        Case{"Reference",
             "<PROPERTY.REFERENCE NAME=\"Antecedent\" REFERENCECLASS=\"CIM_System\">"
             "</PROPERTY.REFERENCE>",
             "CIM_System REF Antecedent;\n\n"},
        Case{"DefaultValueIsNotCarried",
             "<PROPERTY NAME=\"Mode\" TYPE=\"uint8\"><VALUE>3</VALUE></PROPERTY>"
             "<PROPERTY.ARRAY NAME=\"List\" TYPE=\"string\"><VALUE.ARRAY><VALUE>a</VALUE>"
             "<VALUE>b</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>"
             "<PROPERTY NAME=\"Gone\" TYPE=\"string\"><VALUE.NULL/></PROPERTY>",
             "uint8 Mode;\n\nstring List[];\n\nstring Gone;\n\n"},
        Case{"SelfClosingMembers",
             "<PROPERTY NAME=\"A\" TYPE=\"sint8\"/><METHOD NAME=\"Go\" TYPE=\"uint32\"/>",
             "sint8 A;\n\nuint32 Go();\n\n"},
        Case{"EveryParameterKind",
             "<METHOD NAME=\"Op\" TYPE=\"uint32\">"
             "<PARAMETER NAME=\"A\" TYPE=\"string\"></PARAMETER>"
             "<PARAMETER.ARRAY NAME=\"B\" TYPE=\"uint8\"></PARAMETER.ARRAY>"
             "<PARAMETER.REFERENCE NAME=\"C\" REFERENCECLASS=\"CIM_Job\"></PARAMETER.REFERENCE>"
             "<PARAMETER.REFARRAY NAME=\"D\" REFERENCECLASS=\"CIM_Job\"></PARAMETER.REFARRAY>"
             "</METHOD>",
             "uint32 Op(string A,\nuint8 B[],\nCIM_Job REF C,\nCIM_Job REF D[]);\n\n"},
        Case{"ElementNamesInAnyCase",
             "<property name=\"x\" type=\"string\"></property><Method Name=\"m\" Type=\"uint32\">"
             "</Method>",
             "string x;\n\nuint32 m();\n\n"},
        Case{"OtherElementsArePassedOver",
             "<!-- note --><PROPERTY NAME=\"A\" TYPE=\"string\" PROPAGATED=\"true\"></PROPERTY>"
             "<SOMETHING NAME=\"B\" TYPE=\"x\"/>",
             "string A;\n\n"},
        Case{"QualifiersOfMembers",
             "<PROPERTY NAME=\"A\" TYPE=\"string\">" +
                 qualifier("Key", "boolean", "<VALUE>TRUE</VALUE>") +
                 qualifier("MaxLen", "uint32", "<VALUE>256</VALUE>") + "</PROPERTY>",
             "[Key(TRUE),\nMaxLen(256)]\nstring A;\n\n"}),
    [](const auto &info) { return std::string(info.param.name); });

struct QualifierCase {
    const char *name;
    std::string value_xml;
    std::string type;
    std::string written;  // the qualifier as written inside "[" and "]"
};

class Qualifiers : public ::testing::TestWithParam<QualifierCase> {};

TEST_P(Qualifiers, ValuesAreWrittenForMof) {
    const QualifierCase &c = GetParam();
    EXPECT_EQ(mof(class_xml(qualifier("Q", c.type, c.value_xml))),
              "[" + c.written + "]\nclass ZAV_Foo {\n};\n\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, Qualifiers,
    ::testing::Values(
        QualifierCase{"Entities", "<VALUE>&lt;b&gt; &amp; it&apos;s</VALUE>", "string",
                      "Q(\"<b> & it's\")"},
        QualifierCase{"QuotesAreLeftOut", "<VALUE>say &quot;hi&quot; or \"ho\"</VALUE>", "string",
                      "Q(\"say hi or ho\")"},
        QualifierCase{"LineEndsAndControlsAsEscapes", "<VALUE>a\nb\r\tc\x01</VALUE>", "string",
                      "Q(\"a\\nb\\r\\tc\\x0001\")"},
        QualifierCase{"LineEndsOfOtherTypesStay", "<VALUE>\n1\n</VALUE>", "uint8", "Q(\n1\n)"},
        QualifierCase{"BackslashDoubled", "<VALUE>C:\\dir</VALUE>", "string", "Q(\"C:\\\\dir\")"},
        QualifierCase{"UnknownEntityKept", "<VALUE>a &x; &#34; &</VALUE>", "string",
                      "Q(\"a &x; &#34; &\")"},
        QualifierCase{"NotAStringIsNotQuoted", "<VALUE>&lt;1&gt;</VALUE>", "uint8", "Q(<1>)"},
        QualifierCase{"StringTypeInAnyCase", "<VALUE>v</VALUE>", "STRING", "Q(\"v\")"},
        QualifierCase{"ArrayOfStrings",
                      "<VALUE.ARRAY><VALUE>a</VALUE><VALUE>b</VALUE></VALUE.ARRAY>", "string",
                      "Q{\"a\",\"b\"}"},
        QualifierCase{"EmptyArray", "<VALUE.ARRAY></VALUE.ARRAY>", "string", "Q{}"},
        QualifierCase{"SelfClosedArray", "<VALUE.ARRAY/>", "uint8", "Q{}"},
        QualifierCase{"NullValues", "<VALUE.ARRAY><VALUE>1</VALUE><VALUE.NULL/></VALUE.ARRAY>",
                      "uint8", "Q{1,NULL}"},
        QualifierCase{"NullValue", "<VALUE.NULL/>", "string", "Q(NULL)"},
        QualifierCase{"EmptyValue", "<VALUE></VALUE>", "string", "Q(\"\")"},
        QualifierCase{"NoValue", "", "boolean", "Q"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mof, AnAssociationQualifierOnTheClassMarksTheRegistration) {
    int association = 0;
    const std::string assoc_xml =
        class_xml(qualifier("association", "boolean", "<VALUE>FALSE</VALUE>"));
    EXPECT_NE(mof(assoc_xml, &association), "FAILED");
    EXPECT_EQ(association, 1);
    // On a member it marks nothing.
    EXPECT_NE(
        mof(class_xml("<PROPERTY NAME=\"A\" TYPE=\"string\">" +
                      qualifier("Association", "boolean", "<VALUE>TRUE</VALUE>") + "</PROPERTY>"),
            &association),
        "FAILED");
    EXPECT_EQ(association, 0);

    std::string entries;
    xcu::schema::append_reg_entry(entries, "zav/xcu0/cimv2", "ZAV_Link", 1);
    xcu::schema::append_reg_entry(entries, "zav/xcu0/interop", "ZAV_Foo", 0);
    EXPECT_EQ(entries,
              "[ZAV_Link]\n   provider: ZAVXPT\n   location: xcupassthru\n"
              "   type: association instance method\n   group: xcupassthru\n"
              "   namespace: zav/xcu0/cimv2\n"
              "[ZAV_Foo]\n   provider: ZAVXPT\n   location: xcupassthru\n"
              "   type: instance method\n   group: xcupassthru\n   namespace: zav/xcu0/interop\n");
}

TEST(Mof, SuperclassLongerThanItsBufferFailsTheClass) {
    const std::string name49(49, 'S');
    EXPECT_EQ(mof(class_xml("", " SUPERCLASS=\"" + name49 + "\"")),
              "class ZAV_Foo : " + name49 + " {\n};\n\n");
    EXPECT_EQ(mof(class_xml("", " SUPERCLASS=\"" + name49 + "T\"")), "FAILED");
    EXPECT_EQ(mof(class_xml("<PROPERTY NAME=\"" + std::string(50, 'p') + "\" TYPE=\"string\"/>")),
              "FAILED");
}

// Texts that are not a whole class: every one fails, none is read past its end
// (the sanitizers would tell), and the scanner is ready for the next class.
TEST(Mof, TextsThatAreNotAWholeClassFail) {
    const std::string whole =
        class_xml("<PROPERTY NAME=\"A\" TYPE=\"string\">" +
                  qualifier("D", "string", "<VALUE>x</VALUE>") + "</PROPERTY>");
    const std::vector<std::string> broken = {
        "",
        "<CLASS",
        "<CLASS NAME=\"ZAV_Foo\"",
        "<CLASS NAME=\"ZAV_Foo\" SUPERCLASS=\"CIM_X",
        "<CLASS NAME=\"ZAV_Foo\"><QUALIFIER NAME=\"D\" TYPE=\"string\"><VALUE>unterminated",
        "<CLASS NAME=\"ZAV_Foo\"><QUALIFIER NAME=\"D",
        "<CLASS NAME=\"ZAV_Foo\"><PROPERTY NAME=\"A\" TYPE=\"string\">",
        "<CLASS NAME=\"ZAV_Foo\"><PROPERTY NAME=\"A\" TYPE=\"string\"><VALUE>3",
        "<CLASS NAME=\"ZAV_Foo\"><QUALIFIER NAME=\"D\" TYPE=\"string\"><VALUE.ARRAY><VALUE>a",
        "<CLASS NAME=\"ZAV_Foo\"><METHOD NAME=\"M\" TYPE=\"uint32\"><PARAMETER NAME=\"P",
        "<ERROR CODE=\"6\" DESCRIPTION=\"CIM_ERR_NOT_FOUND\"/>",
    };
    // Every cut of a whole class fails too.
    std::vector<std::string> cuts = broken;
    for (size_t n = 0; n + 1 < whole.find("</CLASS>"); n += 7) {
        cuts.push_back(whole.substr(0, n));
    }
    for (const std::string &text : cuts) {
        // Exactly as long as the text: a read past its end is a heap overflow.
        const auto copy = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        std::string out;
        int association = 0;
        EXPECT_FALSE(append_class_mof(out, "ZAV_Foo", copy.get(), association)) << text;
        EXPECT_EQ(out, "") << text;
    }
    EXPECT_NE(mof(whole), "FAILED");
}

TEST(Mof, ClassTextWithoutClassNameWritesOnlyTheCommentLine) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    int association = 0;
    EXPECT_EQ(write_mof_file(f, "ZAV_Foo", "<CIM><ERROR CODE=\"6\"/></CIM>", &association), -1);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, len), "// ZAV_Foo\n");
    std::free(buf);
}

struct AttributeCase {
    const char *name;
    std::string tag;
    std::string first, second, rest;  // the values read and the text from the returned position
};

class Attributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(Attributes, AreReadUpToTheEndOfTheStartTag) {
    const AttributeCase &c = GetParam();
    char first[XCU_ATTR_LEN] = "-";
    char second[8] = "-";
    const char *end = get_xml_attributes(c.tag.c_str(), "NAME", first, sizeof first, "TYPE", second,
                                         sizeof second);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(std::string(end), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Attributes,
    ::testing::Values(
        AttributeCase{"Both", "PROPERTY NAME=\"A\" TYPE=\"string\">x", "A", "string", ">x"},
        AttributeCase{"AnyCase", "  p name=\"a\" Type=\"b\"/>", "a", "b", ">"},
        AttributeCase{"LaterMatchOverwrites", "Q NAME=\"a\" NAME=\"b\">", "b", "-", ">"},
        AttributeCase{"CutToItsBuffer", "Q TYPE=\"abcdefghij\">", "-", "abcdefg", ">"},
        AttributeCase{"TagThatDoesNotEnd", "Q NAME=\"a\" TYPE=\"b\"", "a", "b", ""},
        AttributeCase{"QuoteThatDoesNotClose", "Q NAME=\"abc", "-", "-", ""},
        AttributeCase{"Missing", "Q OTHER=\"1\">", "-", "-", ">"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mof, TextHelpers) {
    EXPECT_STREQ(skip_blank(" \t\r\nx "), "x ");
    EXPECT_EQ(find_tag_start(nullptr), nullptr);
    EXPECT_EQ(find_quotation_mark("abc"), nullptr);
    EXPECT_EQ(check_quot("String"), 1);
    EXPECT_EQ(check_quot("strin"), 0);
    char *super = get_super_class("<CLASS NAME=\"A\" SUPERCLASS=\"CIM_B\">");
    ASSERT_NE(super, nullptr);
    EXPECT_STREQ(super, "CIM_B");
    std::free(super);
    EXPECT_EQ(get_super_class("<CLASS NAME=\"A\">"), nullptr);

    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    xml_escape(f, "a&lt;&quot;\"&gt;&amp", 20);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, len), "a<\">&amp");
    std::free(buf);
}

}  // namespace
