// Re-typing of what the shared CIM-XML module decoded, against the classes
// of the repository: keys, properties and parameters converted to their
// declared types, nested references too, and values that do not convert
// refused with a reason.
#include <gtest/gtest.h>
#include "xcunative/objects.h"

#include <string>

#include "cimom/operations.h"
#include "cimom/retype.h"
#include "xcucimxml/cimxml.h"

namespace {

using namespace xcu::cimom;

// R_Single has one key and R_Peer two, which decides what becomes of an unnamed key. R_Thing has a
// reference to R_Peer as a key, so its paths nest, and its other members cover text, signed, real,
// array and datetime conversions.
const char *kMof = R"(
    class R_Peer { [Key] string Name; [Key] uint16 Slot; };
    class R_Single { [Key] uint32 Number; string Note; };
    class R_Thing { [Key] uint8 Id; [Key] R_Peer REF Peer; string Label; sint32 Delta; real32 Ratio;
                    uint16 Codes[]; datetime Stamp;
                    uint32 M([IN] string Text, [IN] uint16 Values[], [IN] R_Peer REF Target); };
)";

// GoogleTest builds a new fixture object for each test, so the repository and the error text start
// fresh every time; within one test error_ carries over from call to call.
class Retype : public ::testing::Test {
   protected:
    void SetUp() override { repo_.add_mof("root/r", kMof, "r.mof"); }

    // One value decoded from CIM-XML text by type, as the module would.
    static xcu::cimxml::OwnedData decoded(const char *text, CMPIType type) {
        xcu::cimxml::OwnedData d;
        EXPECT_TRUE(xcu::cimxml::parse_value(text, type, d).ok()) << text;
        return d;
    }
    // Gives a value as text, so that one table can hold expectations for several types. The null
    // state is looked at first, because the value of a null item means nothing.
    static std::string shown(const CMPIData &d) {
        std::string s;
        if (d.state & CMPI_nullValue)
            return "<null>";
        return xcu::cimxml::value_text(d, s).ok() ? s : "<no text>";
    }

    // Builds a reference whose Slot has whatever type the caller passes, not the declared uint16,
    // so there is something left to convert. The namespace is empty unless given, which lets a
    // test see it filled in.
    xcu::native::Owned<CMPIObjectPath> peer(const char *slot, CMPIType slot_type,
                                            const char *ns = "") {
        xcu::native::Owned<CMPIObjectPath> op(native_new_CMPIObjectPath(ns, "R_Peer", nullptr));
        xcu::cimxml::OwnedData name = decoded("p", CMPI_string), s = decoded(slot, slot_type);
        op->ft->addKey(op.get(), "Name", &name.get().value, CMPI_string);
        op->ft->addKey(op.get(), "Slot", &s.get().value, slot_type);
        return op;
    }

    ClassRepository repo_;
    std::string error_;
};

// Id goes in as the string 7 and must come out as uint8 7; Slot, one level down in Peer, goes in
// as uint64 3 and must come out as uint16 3.
TEST_F(Retype, KeysTakeTheirDeclaredTypesThroughNestedReferences) {
    xcu::native::Owned<CMPIObjectPath> p = peer("3", CMPI_uint64);
    xcu::native::Owned<CMPIObjectPath> op(native_new_CMPIObjectPath("", "R_Thing", nullptr));
    xcu::cimxml::OwnedData id = decoded("7", CMPI_string);
    op->ft->addKey(op.get(), "Id", &id.get().value, CMPI_string);
    CMPIValue ref{};
    ref.ref = p.get();
    op->ft->addKey(op.get(), "Peer", &ref, CMPI_ref);
    // A key the class does not declare is kept with the type it came with, unlike an undeclared
    // property or parameter, which is refused.
    xcu::cimxml::OwnedData extra = decoded("-4", CMPI_sint64);
    op->ft->addKey(op.get(), "Undeclared", &extra.get().value, CMPI_sint64);

    // Neither the path nor the reference inside it has a namespace, so root/r in the results can
    // come only from this argument.
    xcu::native::Owned<CMPIObjectPath> typed = retype_path(op.get(), "root/r", repo_, error_);
    ASSERT_TRUE(typed) << error_;
    EXPECT_EQ(path_namespace(typed.get()), "root/r");
    CMPIData k = typed->ft->getKey(typed.get(), "Id", nullptr);
    EXPECT_EQ(k.type, CMPI_uint8);
    EXPECT_EQ(k.value.uint8, 7);
    EXPECT_EQ(typed->ft->getKey(typed.get(), "Undeclared", nullptr).type, CMPI_sint64);
    CMPIData r = typed->ft->getKey(typed.get(), "Peer", nullptr);
    ASSERT_EQ(r.type, CMPI_ref);
    EXPECT_EQ(path_namespace(r.value.ref), "root/r");
    CMPIData slot = r.value.ref->ft->getKey(r.value.ref, "Slot", nullptr);
    EXPECT_EQ(slot.type, CMPI_uint16);
    EXPECT_EQ(slot.value.uint16, 3);
}

// An instance name that carries its one key value without the key's name
// (INSTANCENAME holding a bare KEYVALUE) names the class's only key; a class
// with several keys keeps the unnamed key, which then matches nothing.
TEST_F(Retype, AnUnnamedKeyNamesTheClassesOnlyKey) {
    struct Case {
        const char *cls;
        const char *key;
        CMPIType type;
    } cases[] = {{"R_Single", "Number", CMPI_uint32},
                 {"R_Peer", xcu::cimxml::kUnnamedKey, CMPI_string}};
    // The string 12 becomes Number, a uint32, for R_Single. R_Peer has two candidates, so the key
    // stays a string under its placeholder name.
    for (const Case &c : cases) {
        xcu::native::Owned<CMPIObjectPath> op(native_new_CMPIObjectPath("root/r", c.cls, nullptr));
        xcu::cimxml::OwnedData v = decoded("12", CMPI_string);
        op->ft->addKey(op.get(), xcu::cimxml::kUnnamedKey, &v.get().value, CMPI_string);
        xcu::native::Owned<CMPIObjectPath> typed = retype_path(op.get(), "root/r", repo_, error_);
        ASSERT_TRUE(typed) << c.cls << ": " << error_;
        // A count of one shows that the key was renamed, not added beside the unnamed one.
        ASSERT_EQ(typed->ft->getKeyCount(typed.get(), nullptr), 1u) << c.cls;
        CMPIData k = typed->ft->getKey(typed.get(), c.key, nullptr);
        EXPECT_EQ(k.type, c.type) << c.cls;
        EXPECT_EQ(shown(k), "12") << c.cls;
    }
}

TEST_F(Retype, ValuesThatDoNotConvertAreRefusedWithTheirName) {
    struct Case {
        const char *key;
        const char *text;
        CMPIType type;
        const char *says;
    };
    // 256 is one above the largest uint8, 1.5 would lose its fraction, and x is no number. The
    // last text looks like an object path but is a string, and strings are not read as references.
    const Case cases[] = {
        {"Id", "256", CMPI_uint64, "key Id does not convert to uint8"},
        {"Id", "1.5", CMPI_real64, "key Id does not convert to uint8"},
        {"Id", "x", CMPI_string, "key Id does not convert to uint8"},
        {"Peer", "R_Peer.Name=\"p\"", CMPI_string, "key Peer does not convert to reference"},
    };
    for (const Case &c : cases) {
        // The path holds only the key of its case, so no other key can cause the refusal.
        xcu::native::Owned<CMPIObjectPath> op(
            native_new_CMPIObjectPath("root/r", "R_Thing", nullptr));
        xcu::cimxml::OwnedData v = decoded(c.text, c.type);
        op->ft->addKey(op.get(), c.key, &v.get().value, c.type);
        // Cleared so that a message left by the previous case can't satisfy the comparison.
        error_.clear();
        EXPECT_FALSE(retype_path(op.get(), "root/r", repo_, error_)) << c.text;
        EXPECT_EQ(error_, c.says);
    }
    // A bad key deep inside a reference refuses the whole path.
    xcu::native::Owned<CMPIObjectPath> p = peer("70000", CMPI_uint64);
    // 70000 fits the uint64 it is decoded as but exceeds 65535, the largest uint16.
    xcu::native::Owned<CMPIObjectPath> op(native_new_CMPIObjectPath("root/r", "R_Thing", nullptr));
    CMPIValue ref{};
    ref.ref = p.get();
    op->ft->addKey(op.get(), "Peer", &ref, CMPI_ref);
    EXPECT_FALSE(retype_path(op.get(), "root/r", repo_, error_));
    // The message names the inner key Slot, where the conversion failed, and not the outer key
    // Peer.
    EXPECT_EQ(error_, "key Slot does not convert to uint16");
}

TEST_F(Retype, InstancesAreTypedAndNamedByTheirKeyProperties) {
    xcu::native::Owned<CMPIObjectPath> cls(native_new_CMPIObjectPath("root/r", "R_Thing", nullptr));
    // The instance is made on a path without keys, so the key found in the result further down
    // must come from the Id property.
    xcu::native::Owned<CMPIInstance> inst(native_new_CMPIInstance(cls.get(), nullptr));
    // Stores the value with exactly the type given, without regard to the class, which leaves the
    // conversion to retype_instance.
    auto set = [&](const char *name, const char *text, CMPIType type) {
        xcu::cimxml::OwnedData v = decoded(text, type);
        inst->ft->setProperty(inst.get(), name, &v.get().value, type);
    };
    set("Id", "9", CMPI_string);
    set("Label", "007", CMPI_string);
    set("Delta", "-2", CMPI_sint64);
    set("Ratio", "0.25", CMPI_real64);
    set("Codes", "5", CMPI_string);  // one value where an array is declared
    set("Stamp", "20240102030405.000000+000", CMPI_string);

    // The result is an object of its own; inst keeps its untyped values and is changed and used
    // again below.
    xcu::native::Owned<CMPIInstance> typed = retype_instance(inst.get(), "root/r", repo_, error_);
    ASSERT_TRUE(typed) << error_;
    struct Want {
        const char *name;
        CMPIType type;
        const char *text;
    };
    // Label is declared a string, so 007 must keep its zeros. 0.25 is exact in binary, so
    // narrowing it from real64 to real32 does not change its text.
    for (const Want &w : {Want{"Id", CMPI_uint8, "9"}, Want{"Label", CMPI_string, "007"},
                          Want{"Delta", CMPI_sint32, "-2"}, Want{"Ratio", CMPI_real32, "0.25"},
                          Want{"Stamp", CMPI_dateTime, "20240102030405.000000+000"}}) {
        CMPIData d = typed->ft->getProperty(typed.get(), w.name, nullptr);
        EXPECT_EQ(d.type, w.type) << w.name;
        EXPECT_EQ(shown(d), w.text) << w.name;
    }
    // The single value 5 has to arrive as a uint16 array with one element.
    CMPIData codes = typed->ft->getProperty(typed.get(), "Codes", nullptr);
    ASSERT_EQ(codes.type, CMPI_uint16A);
    EXPECT_EQ(codes.value.array->ft->getSize(codes.value.array, nullptr), 1u);
    xcu::native::Owned<CMPIObjectPath> op(typed->ft->getObjectPath(typed.get(), nullptr));
    // Only Id was set; Peer, the other key of the class, has no value here and must not appear as
    // a key.
    EXPECT_EQ(op->ft->getKeyCount(op.get(), nullptr), 1u);
    EXPECT_EQ(op->ft->getKey(op.get(), "Id", nullptr).type, CMPI_uint8);

    // An array where a scalar is declared does not convert.
    xcu::native::Owned<CMPIArray> arr(native_new_CMPIArray(1, CMPI_string, nullptr));
    xcu::cimxml::OwnedData one = decoded("1", CMPI_string);
    arr->ft->setElementAt(arr.get(), 0, &one.get().value, CMPI_string);
    CMPIValue av{};
    av.array = arr.get();
    // This replaces the Delta set above. Even an array of one element is refused for a scalar, so
    // the wrapping seen with Codes does not work in reverse.
    inst->ft->setProperty(inst.get(), "Delta", &av, CMPI_stringA);
    EXPECT_FALSE(retype_instance(inst.get(), "root/r", repo_, error_));
    EXPECT_EQ(error_, "property Delta does not convert to sint32");
    // A property the class does not declare is refused.
    set("Delta", "-2", CMPI_sint64);
    set("Extra", "x", CMPI_string);
    // Delta was put back to a value that converts, which leaves Extra as the only reason to
    // refuse.
    EXPECT_FALSE(retype_instance(inst.get(), "root/r", repo_, error_));
    EXPECT_EQ(error_, "class R_Thing has no property Extra");
}

TEST_F(Retype, MethodParametersFollowTheMethodsDeclaration) {
    xcu::native::Owned<CMPIArgs> in(native_new_CMPIArgs(nullptr));
    // The parameter is declared a string, so the sign has to survive; a detour through a number
    // would turn +1 into 1.
    xcu::cimxml::OwnedData text = decoded("+1", CMPI_string);
    in->ft->addArg(in.get(), "Text", &text.get().value, CMPI_string);
    // The elements are strings where the method declares uint16, so the array has to be converted
    // element by element.
    xcu::native::Owned<CMPIArray> arr(native_new_CMPIArray(2, CMPI_string, nullptr));
    xcu::cimxml::OwnedData a = decoded("1", CMPI_string), b = decoded("2", CMPI_string);
    arr->ft->setElementAt(arr.get(), 0, &a.get().value, CMPI_string);
    arr->ft->setElementAt(arr.get(), 1, &b.get().value, CMPI_string);
    CMPIValue av{};
    av.array = arr.get();
    in->ft->addArg(in.get(), "Values", &av, CMPI_stringA);
    // Slot is a string here, so the reference passed as a parameter has a key of its own to
    // convert.
    xcu::native::Owned<CMPIObjectPath> p = peer("1", CMPI_string, "root/r");
    CMPIValue pv{};
    pv.ref = p.get();
    in->ft->addArg(in.get(), "Target", &pv, CMPI_ref);
    xcu::cimxml::OwnedData other = decoded("5", CMPI_string);

    // The method is declared as M and asked for as m: CIM names are matched without regard to
    // case.
    xcu::native::Owned<CMPIArgs> typed =
        retype_args(in.get(), "root/r", "R_Thing", "m", repo_, error_);
    ASSERT_TRUE(typed) << error_;
    EXPECT_EQ(shown(typed->ft->getArg(typed.get(), "Text", nullptr)), "+1");
    CMPIData values = typed->ft->getArg(typed.get(), "Values", nullptr);
    ASSERT_EQ(values.type, CMPI_uint16A);
    // Index 1 is the second element, the string 2 before the conversion.
    EXPECT_EQ(values.value.array->ft->getElementAt(values.value.array, 1, nullptr).value.uint16, 2);
    CMPIData target = typed->ft->getArg(typed.get(), "Target", nullptr);
    ASSERT_EQ(target.type, CMPI_ref);
    // Re-typing reaches into the reference, as it does for references held as keys.
    EXPECT_EQ(target.value.ref->ft->getKey(target.value.ref, "Slot", nullptr).type, CMPI_uint16);

    // Text where a reference is declared is refused, not read as a path; so is
    // a parameter the method does not declare.
    in->ft->addArg(in.get(), "Target", &other.get().value, CMPI_string);
    EXPECT_FALSE(retype_args(in.get(), "root/r", "R_Thing", "M", repo_, error_));
    EXPECT_EQ(error_, "parameter Target does not convert to reference");
    // Target gets its valid reference back first; otherwise its own refusal could hide the one for
    // NotDeclared.
    in->ft->addArg(in.get(), "Target", &pv, CMPI_ref);
    in->ft->addArg(in.get(), "NotDeclared", &other.get().value, CMPI_string);
    EXPECT_FALSE(retype_args(in.get(), "root/r", "R_Thing", "M", repo_, error_));
    // The message gives method, class and parameter, so a caller can tell which declaration was
    // consulted.
    EXPECT_EQ(error_, "method M of class R_Thing has no parameter NotDeclared");
}

}  // namespace
