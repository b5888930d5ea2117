// The class repository: inheritance, what GetClass returns for its flags, the
// class hierarchy queries, and loading folder trees with broken files in them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "cimom/class_repository.h"

using namespace xcu::cimom;

namespace {

// Checks how ClassRepository turns MOF text into classes and answers questions about them. Most
// tests share the small hierarchy below, loaded afresh by make_repo(): a chain of three classes,
// where the middle one overrides Size, and an association with one subclass. Other tests bring
// their own MOF for default values and for faulty input, where add_mof() returns a list of
// messages and keeps what it can. The last part writes folder trees to disk and loads them with
// load_tree(), which takes namespaces from folder paths.
const char *kHierarchy = R"(
    [Abstract, Description("root"), Note("local"): Restricted]
    class T_Base { [Key, Description("id")] string Id; uint32 Size; uint32 Ping(); };
    class T_Child : T_Base { [Description("bigger")] uint32 Size = 5; string Extra; };
    class T_Grandchild : T_Child { };
    [Association] class T_Assoc { [Key] T_Base REF A; [Key] T_Base REF B; };
    class T_SubAssoc : T_Assoc { };
)";

// Uses EXPECT because gtest's ASSERT macros need a function without a return value. Each caller
// gets its own repository, so no test sees another's changes.
ClassRepository make_repo() {
    ClassRepository repo;
    auto errors = repo.add_mof("root/test", kHierarchy, "h.mof");
    EXPECT_TRUE(errors.empty());
    return repo;
}

TEST(ClassRepository, SubclassesInheritMembersAndQualifiers) {
    ClassRepository repo = make_repo();
    // Namespace and class names are matched without regard to case.
    const CimClass *child = repo.find_class("ROOT/Test", "t_child");
    ASSERT_NE(child, nullptr);
    // Id, Size and Extra: the overridden Size takes the place of the inherited one instead of
    // being added beside it.
    ASSERT_EQ(child->properties.size(), 3u);
    const Property *id = child->find_property("Id");
    EXPECT_TRUE(id->propagated);
    EXPECT_EQ(id->class_origin, "T_Base");
    EXPECT_TRUE(qualifier_true(id->qualifiers, "Key"));
    const Property *size = child->find_property("Size");
    // Declaring Size again makes T_Child its origin, although T_Base declared it first.
    EXPECT_FALSE(size->propagated);
    EXPECT_EQ(size->class_origin, "T_Child");
    // Default values are held as text, so the number is compared as a string.
    EXPECT_EQ(size->default_value.items.at(0), "5");
    EXPECT_EQ(find_qualifier(size->qualifiers, "Description")->value.items[0], "bigger");
    EXPECT_TRUE(child->find_method("Ping")->propagated);
    // ToSubclass qualifiers travel down, Restricted ones do not.
    ASSERT_NE(child->find_qualifier("Description"), nullptr);
    EXPECT_TRUE(child->find_qualifier("Description")->propagated);
    EXPECT_EQ(child->find_qualifier("Note"), nullptr);
    // T_SubAssoc doesn't repeat the Association qualifier; it counts as an association because the
    // qualifier is inherited.
    EXPECT_TRUE(repo.find_class("root/test", "T_SubAssoc")->is_association());
}

// DSP0004: an override without an initializer keeps the overridden default;
// an initializer, NULL included, replaces it.
TEST(ClassRepository, OverridesKeepTheInheritedDefaultUnlessTheyGiveOne) {
    ClassRepository repo;
    ASSERT_TRUE(repo.add_mof("root/test", R"(
        class D_Base { [Key] string Id; uint16 State = 5; uint16 Other = 2; string Names[] = {"a"}; };
        class D_Child : D_Base { [Description("x")] uint16 State; uint16 Other = NULL; string Names[]; };
        class D_Grandchild : D_Child { uint16 State; uint16 Other; };
    )",
                             "d.mof")
                    .empty());
    // A null value pointer goes with the rows whose default is NULL, where there is no item to
    // compare.
    struct Case {
        const char *cls, *property;
        bool null;
        const char *value;
    } cases[] = {
        {"D_Child", "State", false, "5"},    {"D_Grandchild", "State", false, "5"},
        {"D_Child", "Other", true, nullptr}, {"D_Grandchild", "Other", true, nullptr},
        {"D_Child", "Names", false, "a"},
    };
    for (const auto &c : cases) {
        const Property *p = repo.find_class("root/test", c.cls)->find_property(c.property);
        ASSERT_NE(p, nullptr) << c.cls << "." << c.property;
        // The origin is the class that overrides, even where the default value was taken from
        // further up.
        EXPECT_EQ(p->class_origin, c.cls);
        EXPECT_EQ(p->default_value.null, c.null) << c.cls << "." << c.property;
        if (c.value) {
            EXPECT_EQ(p->default_value.items.at(0), c.value) << c.cls << "." << c.property;
        }
    }
}

TEST(ClassRepository, GetClassHonoursItsFlags) {
    ClassRepository repo = make_repo();
    // Left at its defaults, the query returns only what the class declares itself, without class
    // origins.
    ClassQuery local;
    auto c = repo.get_class("root/test", "T_Child", local);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->properties.size(), 2u);  // Size (overridden here) and Extra
    // Ping is inherited, so a local query leaves it out.
    EXPECT_TRUE(c->methods.empty());
    EXPECT_TRUE(c->properties[0].class_origin.empty());
    EXPECT_EQ(c->find_qualifier("Description"), nullptr);

    ClassQuery all;
    all.local_only = false;
    all.include_qualifiers = false;
    all.include_class_origin = true;
    // ID has to match Id in spite of its case, and a name that fits no property is ignored without
    // an error.
    all.property_list = std::vector<std::string>{"ID", "nothing"};
    c = repo.get_class("root/test", "T_Child", all);
    ASSERT_EQ(c->properties.size(), 1u);
    EXPECT_EQ(c->properties[0].class_origin, "T_Base");
    EXPECT_TRUE(c->properties[0].qualifiers.empty());
    // The property list cuts properties only, so the inherited method Ping is still there.
    EXPECT_EQ(c->methods.size(), 1u);

    // An unknown class and an unknown namespace both give an empty result.
    EXPECT_FALSE(repo.get_class("root/test", "T_None", all));
    EXPECT_FALSE(repo.get_class("root/none", "T_Child", all));
}

TEST(ClassRepository, AnswersHierarchyQueries) {
    ClassRepository repo = make_repo();
    using V = std::vector<std::string>;
    // An empty class name asks for the classes without a superclass.
    EXPECT_EQ(repo.subclass_names("root/test", "", false), (V{"T_Base", "T_Assoc"}));
    EXPECT_EQ(repo.subclass_names("root/test", "", true).size(), 5u);
    // The answer uses the spelling of the declaration, not that of the question.
    EXPECT_EQ(repo.subclass_names("root/test", "t_base", false), (V{"T_Child"}));
    EXPECT_EQ(repo.subclass_names("root/test", "T_Base", true), (V{"T_Child", "T_Grandchild"}));
    // The lineage starts with the class itself and ends at the root.
    EXPECT_EQ(repo.lineage("root/test", "t_grandchild"), (V{"T_Grandchild", "T_Child", "T_Base"}));
    EXPECT_TRUE(repo.is_a("root/test", "T_Grandchild", "t_base"));
    EXPECT_FALSE(repo.is_a("root/test", "T_Base", "T_Child"));
    // A class that doesn't exist is not even a subclass of itself.
    EXPECT_FALSE(repo.is_a("root/test", "T_Unknown", "T_Unknown"));
}

TEST(ClassRepository, OrderOfSuperclassesDoesNotMatterButGapsAndDuplicatesAreReported) {
    ClassRepository repo;
    // B comes before its superclass A, C names a superclass that is nowhere, and A is defined a
    // second time.
    auto errors =
        repo.add_mof("ns",
                     "class B : A { }; class A { string a; }; class C : Missing { string c; };"
                     "class D : C { }; class A { };",
                     "x.mof");
    EXPECT_NE(repo.find_class("ns", "B")->find_property("a"), nullptr);
    // A class whose superclass is missing is kept with what it declares itself.
    ASSERT_NE(repo.find_class("ns", "C"), nullptr);
    EXPECT_EQ(repo.find_class("ns", "C")->superclass, "Missing");
    // The lineage stops at C, the last class that exists; the missing name is not listed.
    EXPECT_EQ(repo.lineage("ns", "D"), (std::vector<std::string>{"D", "C"}));
    EXPECT_NE(repo.find_class("ns", "D")->find_property("c"), nullptr);
    // D adds no message of its own, because its direct superclass C is present.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("defined twice"), std::string::npos);
    EXPECT_NE(errors[1].find("unknown superclass Missing"), std::string::npos);
    errors = repo.add_mof(
        "ns", "instance of A { }; instance of Z { }; instance of B { Nope = 1; };", "y.mof");
    // Z is no known class and Nope is no property of B, so both instances are refused and only
    // that of A is stored.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(repo.instances("ns").size(), 1u);
}

// Gives each test its own temporary folder and removes it with everything in it afterwards.
class RepositoryTree : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/cimom_repo_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    void write(const std::string &rel, const std::string &text) {
        std::filesystem::path p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the tree is loaded.
        std::ofstream(p) << text;
    }
    std::filesystem::path root_;
};

TEST_F(RepositoryTree, EveryFolderWithMofFilesIsANamespace) {
    // Z_Sub and its superclass reach the namespace through different files, and the superclass
    // only through the include in a.mof.
    write("zav/xcu0/cimv2/b.mof", "class Z_Sub : Z_Base { };");
    write("zav/xcu0/cimv2/a.mof", "#pragma include (\"inc/base.inc\")");
    write("zav/xcu0/cimv2/inc/base.inc", "class Z_Base { [Key] string Name; };");
    write("zav/xcu0/cimv2/c.mof", "class Broken {");
    write("root/interop/i.mof", "class I_Thing { };");
    write("stray.mof", "class Stray { };");
    ClassRepository repo;
    auto errors = repo.load_tree(root_);
    // Only the unclosed class in c.mof is reported; its neighbours load, and stray.mof at the top,
    // which has no folder to name a namespace, causes no message.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("c.mof:1:"), std::string::npos) << errors[0];
    // The inc folder holds no .mof file and so is not a namespace.
    EXPECT_EQ(repo.namespaces(), (std::vector<std::string>{"root/interop", "zav/xcu0/cimv2"}));
    EXPECT_TRUE(repo.is_a("zav/xcu0/cimv2", "Z_Sub", "Z_Base"));
    EXPECT_NE(repo.find_class("root/interop", "I_Thing"), nullptr);
    // A root folder that doesn't exist is an error, not an empty repository.
    EXPECT_FALSE(repo.load_tree(root_ / "none").empty());
}

}  // namespace
