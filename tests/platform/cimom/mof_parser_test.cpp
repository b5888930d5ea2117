// MOF parsing: the constructs class MOF uses, value conversion by type, and
// the errors hostile or broken input must give.
#include <gtest/gtest.h>

#include "cimom/mof_parser.h"

using namespace xcu::cimom;

namespace {

MofDocument parse(const std::string &text, const IncludeResolver &r = {}) {
    MofDocument doc;
    parse_mof(text, "test.mof", r, doc);
    return doc;
}

TEST(MofParser, ReadsAClassWithEveryKindOfMember) {
    MofDocument doc = parse(R"(
        // a comment
        [Association, Description("Links " "two" " things"), Version("2.1.0"): ToSubclass Translatable]
        class Test_Link : CIM_Dependency {
            [Key, Override("Antecedent")] Test_Thing REF Antecedent;
            [Key] Test_Thing ref Dependent;
            uint16 States[] = {1, 0x2, 11b};
            string Names[4];
            real64 Ratio = -1.5e3;
            boolean Enabled = true;
            datetime Since = "20240102030405.000000+060";
            char16 Letter = 'x';
            /* multi
               line */
            [Description("Resets")] uint32 Reset([IN, Description("mode")] uint16 Mode,
                                                 [IN(false), OUT] Test_Thing REF Target[],
                                                 string Tags[]);
        };
    )");
    ASSERT_EQ(doc.classes.size(), 1u);
    const CimClass &c = doc.classes[0];
    EXPECT_EQ(c.name, "Test_Link");
    EXPECT_EQ(c.superclass, "CIM_Dependency");
    EXPECT_TRUE(c.is_association());
    ASSERT_NE(c.find_qualifier("description"), nullptr);
    EXPECT_EQ(c.find_qualifier("Description")->value.items[0], "Links two things");
    EXPECT_TRUE(c.find_qualifier("Version")->translatable);

    ASSERT_EQ(c.properties.size(), 8u);
    const Property *ant = c.find_property("antecedent");
    ASSERT_NE(ant, nullptr);
    EXPECT_EQ(ant->type, CimType::reference);
    EXPECT_EQ(ant->reference_class, "Test_Thing");
    EXPECT_TRUE(qualifier_true(ant->qualifiers, "Key"));
    EXPECT_EQ(c.find_property("Dependent")->type, CimType::reference);

    const Property *states = c.find_property("States");
    EXPECT_TRUE(states->array);
    EXPECT_EQ(states->default_value.items, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(c.find_property("Names")->array_size, 4u);
    EXPECT_TRUE(c.find_property("Names")->default_value.null);
    EXPECT_EQ(c.find_property("Ratio")->default_value.items[0], "-1.5e3");
    EXPECT_EQ(c.find_property("Enabled")->default_value.items[0], "TRUE");
    EXPECT_EQ(c.find_property("Letter")->default_value.items[0], "x");

    const Method *reset = c.find_method("RESET");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->return_type, CimType::uint32);
    ASSERT_EQ(reset->parameters.size(), 3u);
    EXPECT_EQ(reset->parameters[0].type, CimType::uint16);
    EXPECT_TRUE(qualifier_true(reset->parameters[0].qualifiers, "In"));
    EXPECT_EQ(reset->parameters[1].type, CimType::reference);
    EXPECT_TRUE(reset->parameters[1].array);
    EXPECT_FALSE(qualifier_true(reset->parameters[1].qualifiers, "In"));
    EXPECT_TRUE(reset->parameters[2].array);
}

// The form the schema importer writes for converted XCU classes.
TEST(MofParser, ReadsTheConvertedClassForm) {
    MofDocument doc = parse(
        "// ZAV_Foo\n"
        "[Description(\"text\"),\nValueMap{\"0\",\"1\"},\nMaxLen(256)]\n"
        "class ZAV_Foo : CIM_LogicalElement {\n"
        "[Key(TRUE)]\nstring Name;\n\n"
        "uint32 Reset([IN(TRUE)]\nuint16 Mode);\n\n"
        "};\n\n");
    ASSERT_EQ(doc.classes.size(), 1u);
    const CimClass &c = doc.classes[0];
    EXPECT_EQ(c.find_qualifier("ValueMap")->type, CimType::string);
    EXPECT_TRUE(c.find_qualifier("ValueMap")->value.array);
    EXPECT_EQ(c.find_qualifier("MaxLen")->type, CimType::uint32);
    EXPECT_TRUE(qualifier_true(c.find_property("Name")->qualifiers, "Key"));
    EXPECT_EQ(c.find_method("Reset")->parameters.at(0).name, "Mode");
}

TEST(MofParser, DeclaredQualifierTypesAndFlavorsApply) {
    MofDocument doc = parse(R"(
        Qualifier Weight : sint16 = 3, Scope(property, class), Flavor(DisableOverride, Restricted);
        Qualifier Tags : string[], Scope(any);
        [Weight(-7), Tags("one")] class T { };
        [Mystery(42), Other] class U { };
    )");
    ASSERT_EQ(doc.qualifier_decls.size(), 2u);
    EXPECT_EQ(doc.qualifier_decls[0].default_value.items[0], "3");
    const Qualifier *w = doc.classes[0].find_qualifier("weight");
    EXPECT_EQ(w->type, CimType::sint16);
    EXPECT_FALSE(w->overridable);
    EXPECT_FALSE(w->tosubclass);
    const Qualifier *tags = doc.classes[0].find_qualifier("Tags");
    EXPECT_TRUE(tags->value.array);  // a single value for an array qualifier becomes one element
    EXPECT_EQ(doc.classes[1].find_qualifier("Mystery")->type, CimType::uint32);
    EXPECT_EQ(doc.classes[1].find_qualifier("Other")->value.items[0], "TRUE");
}

TEST(MofParser, ReadsInstancesAndIncludes) {
    IncludeResolver r = [](const std::string &,
                           const std::string &name) -> std::optional<IncludedSource> {
        if (name == "base.mof")
            return IncludedSource{"class Base { [Key] string Id; };", "base.mof"};
        return std::nullopt;
    };
    MofDocument doc = parse(R"(
        #pragma locale ("en_US")
        #pragma include ("base.mof")
        instance of Base as $b { Id = "one"; };
        instance of Base { Id = null; };
    )",
                            r);
    ASSERT_EQ(doc.classes.size(), 1u);
    ASSERT_EQ(doc.instances.size(), 2u);
    EXPECT_EQ(doc.instances[0].properties[0].second.items[0], "one");
    EXPECT_TRUE(doc.instances[1].properties[0].second.null);
}

struct ValueCase {
    const char *decl;
    const char *expected;  // nullptr: must be refused
};

class MofValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(MofValueTest, ConvertsOrRefusesByType) {
    std::string text = std::string("class C { ") + GetParam().decl + "; };";
    if (GetParam().expected) {
        MofDocument doc = parse(text);
        EXPECT_EQ(doc.classes[0].properties[0].default_value.items.at(0), GetParam().expected);
    } else {
        EXPECT_THROW(parse(text), MofError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Literals, MofValueTest,
    ::testing::Values(
        ValueCase{"uint8 v = 255", "255"}, ValueCase{"uint8 v = 256", nullptr},
        ValueCase{"uint8 v = -1", nullptr}, ValueCase{"sint8 v = -128", "-128"},
        ValueCase{"sint8 v = 128", nullptr}, ValueCase{"uint32 v = 0xFFFFFFFF", "4294967295"},
        ValueCase{"uint32 v = 0x100000000", nullptr},
        ValueCase{"uint64 v = 18446744073709551615", "18446744073709551615"},
        ValueCase{"uint64 v = 18446744073709551616", nullptr},
        ValueCase{"sint64 v = -9223372036854775808", "-9223372036854775808"},
        ValueCase{"uint16 v = 017", "15"}, ValueCase{"uint16 v = 101b", "5"},
        ValueCase{"uint16 v = 09", nullptr}, ValueCase{"real32 v = 3", "3"},
        ValueCase{"string v = \"a\\tb\\x41\\\\\"", "a\tbA\\"}, ValueCase{"string v = 5", nullptr},
        ValueCase{"boolean v = FALSE", "FALSE"}, ValueCase{"boolean v = 1", nullptr},
        ValueCase{"datetime v = \"00000001020304.000000:000\"", "00000001020304.000000:000"},
        ValueCase{"datetime v = \"yesterday\"", nullptr}, ValueCase{"char16 v = '\\n'", "\n"},
        ValueCase{"uint8 v = {1}", nullptr}, ValueCase{"uint8 v[] = {1, null}", nullptr}));

TEST(MofParser, BrokenInputIsRefusedWithItsLine) {
    const char *cases[] = {
        "class A { string s = \"open; };",
        "/* never closed",
        "class A { strang s; };",
        "class A { string s }",
        "class A { string s; string S; };",
        "class A { uint32 m(); string M; };",
        "class A { uint32 m(uint8 a, uint8 A); };",
        "class A : A { };",
        "class A {",
        "[Key, key] class A { };",
        "[Weird(] class A { };",
        "instance of A { x = 1; x = 2; };",
        "#pragma include (\"nowhere.mof\")",
        "garbage",
        "class A { string s = \"\\q\"; };",
        "class A { uint8 a[-1]; };",
        "class A { @ };",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        try {
            parse(std::string("\n") + text);
            ADD_FAILURE() << "accepted";
        } catch (const MofError &e) {
            EXPECT_NE(std::string(e.what()).find("test.mof:2:"), std::string::npos) << e.what();
        }
    }
}

TEST(MofParser, SelfIncludeStopsAtTheDepthLimit) {
    IncludeResolver r = [](const std::string &,
                           const std::string &) -> std::optional<IncludedSource> {
        return IncludedSource{"#pragma include (\"self.mof\")", "self.mof"};
    };
    EXPECT_THROW(parse("#pragma include (\"self.mof\")", r), MofError);
}

}  // namespace
