// Every value kind round-tripped: the client sends each one as a method
// argument, a fixture server decodes the call with the shared CIM-XML module
// and sends every argument back as an output parameter.
#include "fixture_server.h"
#include "test_util.h"

#include "xcucimxml/cimxml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace xcu::test;

namespace {

// Sends CMPI values through the client to a server that returns them, then compares what came back
// with what was sent. The values are collected in the fixture's argument list, round_trip passes
// them to the Echo method, this handler decodes the request and encodes the same arguments as
// output parameters, and expect_same compares both lists as text. The return value is the number
// of arguments decoded, so a lost argument shows up even before the comparison. A request that
// cannot be decoded is answered with an error response.
Reply echo(const Received &r) {
    xcu::cimxml::Request req;
    xcu::cimxml::Status st = xcu::cimxml::decode_request(r.body, req);
    std::string out;
    if (!st.ok()) {
        xcu::cimxml::encode_error_response(out, "1", xcu::cimxml::CallKind::Extrinsic, "Echo",
                                           st.rc, st.description);
        return Reply{200, out, {}};
    }
    CMPIData ret{};
    ret.type = CMPI_uint32;
    ret.value.uint32 = CMGetArgCount(req.params.get(), nullptr);
    st = xcu::cimxml::encode_method_response(out, req.id, req.method, ret, req.params.get());
    return Reply{200, out, {}};
}

std::string text(const CMPIData &d) {
    // Tested first, before the type is looked at, because a null value has nothing valid behind
    // its pointer or number. It also covers null array elements.
    if (d.state & CMPI_nullValue)
        return "NULL";
    if (d.type & CMPI_ARRAY) {
        std::string s = "[";
        const CMPICount n = CMGetArrayCount(d.value.array, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIData e = CMGetArrayElementAt(d.value.array, i, nullptr);
            // Elements are printed by recursion with the array bit removed from the array's type.
            // A uint8 array holding 0, 255 and a null element becomes [0,255,NULL].
            e.type = static_cast<CMPIType>(d.type & ~CMPI_ARRAY);
            s += (i ? "," : "") + text(e);
        }
        return s + "]";
    }
    if (d.type == CMPI_instance) {
        std::string s = "{" + str(CMGetClassName(CMGetObjectPath(d.value.inst, nullptr), nullptr));
        const CMPICount n = CMGetPropertyCount(d.value.inst, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            CMPIData p = CMGetPropertyAt(d.value.inst, i, &name, nullptr);
            // The type number is part of the text, so a property that returns with the same digits
            // but another type still counts as a difference. Embedded instances nest through the
            // same recursion.
            s += " " + str(name) + "=" + std::to_string(p.type) + ":" + text(p);
        }
        return s + "}";
    }
    // Returns allocated text that has to be freed here, or null for a value it cannot print, which
    // shows as a question mark.
    char *t = xcu::cimclient::native_value_text(d.type, &d.value);
    std::string s = t ? t : "?";
    std::free(t);
    return s;
}

class Values : public ::testing::Test {
   protected:
    void SetUp() override {
        server.answer(echo);
        client = connect_to(server.port());
        target = path("root/test", "Test_Echo");
        add_string_key(target.get(), "Name", "e");
        in.reset(native_new_CMPIArgs(nullptr));
    }
    template <class T>
    void add(const char *name, CMPIType type, T v) {
        CMPIValue value{};
        // The members of a union share one address, so copying the bytes of v to its start sets
        // the right member for numbers and pointers alike. The union is zeroed first because v is
        // often smaller than it.
        std::memcpy(&value, &v, sizeof v);
        ASSERT_EQ(CMAddArg(in.get(), name, &value, type).rc, CMPI_RC_OK) << name;
    }
    Ptr<CMPIArgs> round_trip() {
        Ptr<CMPIArgs> out(native_new_CMPIArgs(nullptr));
        CMPIStatus rc{};
        CMPIData ret =
            client->ft->invokeMethod(client.get(), target.get(), "Echo", in.get(), out.get(), &rc);
        EXPECT_EQ(rc.rc, CMPI_RC_OK) << take(rc).msg;
        // Checks the server's side of the trip: it must have decoded as many arguments as were
        // sent.
        EXPECT_EQ(ret.value.uint32, CMGetArgCount(in.get(), nullptr));
        return out;
    }
    void expect_same(const CMPIArgs *out) {
        const CMPICount n = CMGetArgCount(in.get(), nullptr);
        ASSERT_EQ(CMGetArgCount(out, nullptr), n);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            CMPIData sent = CMGetArgAt(in.get(), i, &name, nullptr);
            // Looked up by name, so the order in which the arguments return does not matter.
            CMPIData got = CMGetArg(out, CMGetCharPtr(name), nullptr);
            SCOPED_TRACE(str(name));
            EXPECT_EQ(got.type, sent.type);
            // Strings, references and instances come back as new objects at other addresses.
            // Comparing their text compares the content.
            EXPECT_EQ(text(got), text(sent));
        }
    }
    FixtureServer server;
    Ptr<CMCIClient> client;
    Ptr<CMPIObjectPath> target;
    Ptr<CMPIArgs> in;
};

TEST_F(Values, EverySimpleTypeAtItsLimitsComesBackUnchanged) {
    add("b", CMPI_boolean, CMPIBoolean{1});
    add("c16", CMPI_char16, CMPIChar16{0x4E2D});
    add("r32", CMPI_real32, std::numeric_limits<CMPIReal32>::max());
    add("r64", CMPI_real64, 0.1);
    // The negative number closest to zero, which is lost if it is written with too few digits or
    // read back as zero.
    add("r64min", CMPI_real64, -std::numeric_limits<CMPIReal64>::denorm_min());
    add("u8", CMPI_uint8, std::numeric_limits<CMPIUint8>::max());
    add("u16", CMPI_uint16, std::numeric_limits<CMPIUint16>::max());
    add("u32", CMPI_uint32, std::numeric_limits<CMPIUint32>::max());
    add("u64", CMPI_uint64, std::numeric_limits<CMPIUint64>::max());
    add("s8", CMPI_sint8, std::numeric_limits<CMPISint8>::min());
    add("s16", CMPI_sint16, std::numeric_limits<CMPISint16>::min());
    add("s32", CMPI_sint32, std::numeric_limits<CMPISint32>::min());
    add("s64", CMPI_sint64, std::numeric_limits<CMPISint64>::min());
    // Mixes markup characters, quotes, whitespace controls and multi-byte UTF-8. The carriage
    // return is the delicate one: an XML parser turns a literal one into a line feed, so it must
    // be sent as a character reference.
    CMAddArg(in.get(), "str", "<&>\"' tab\there\nline\r\xC3\xA9\xE4\xB8\xAD", CMPI_chars);
    CMAddArg(in.get(), "emptystr", "", CMPI_chars);
    // A point in time on a leap day, with the offset of -300 minutes from UTC kept as part of the
    // value.
    Ptr<CMPIDateTime> when(native_new_CMPIDateTime_fromChars("20240229235959.999999-300", nullptr));
    add("when", CMPI_dateTime, when.get());
    // The second argument makes this an interval. 123456789012345 microseconds are 1428 days,
    // 21:33:09.012345, so days, time and fraction are all filled.
    Ptr<CMPIDateTime> span(native_new_CMPIDateTime_fromBinary(123456789012345ull, 1, nullptr));
    add("span", CMPI_dateTime, span.get());
    expect_same(round_trip().get());
}

// Builds a reference with string, signed, boolean and reference keys. The inner path has another
// namespace than the outer one, so mixing up the two levels would show. The string key contains a
// comma and an equals sign, which also separate keys in a textual path.
TEST_F(Values, ReferencesWithEveryKeyKindComeBackUnchanged) {
    Ptr<CMPIObjectPath> inner = path("root/other", "CIM_Inner");
    add_string_key(inner.get(), "S", "x\"y");
    Ptr<CMPIObjectPath> ref = path("interop", "CIM_Ref");
    add_string_key(ref.get(), "Name", "a,b=c");
    CMPIValue v{};
    v.sint64 = -5;
    CMAddKey(ref.get(), "Num", &v, CMPI_sint64);
    // Cleared between uses so that no bytes of the previous, wider member remain in the union.
    v = CMPIValue{};
    v.boolean = 1;
    CMAddKey(ref.get(), "Flag", &v, CMPI_boolean);
    v = CMPIValue{};
    v.ref = inner.get();
    CMAddKey(ref.get(), "Inner", &v, CMPI_ref);
    add("ref", CMPI_ref, ref.get());
    Ptr<CMPIArgs> out = round_trip();
    CMPIData got = CMGetArg(out.get(), "ref", nullptr);
    ASSERT_EQ(got.type, CMPI_ref);
    EXPECT_EQ(str(CMGetNameSpace(got.value.ref, nullptr)), "interop");
    EXPECT_EQ(str(CMGetKey(got.value.ref, "Name", nullptr).value.string), "a,b=c");
    EXPECT_EQ(CMGetKey(got.value.ref, "Num", nullptr).value.sint64, -5);
    EXPECT_TRUE(CMGetKey(got.value.ref, "Flag", nullptr).value.boolean);
    CMPIData inner_key = CMGetKey(got.value.ref, "Inner", nullptr);
    ASSERT_EQ(inner_key.type, CMPI_ref);
    EXPECT_EQ(str(CMGetNameSpace(inner_key.value.ref, nullptr)), "root/other");
    EXPECT_EQ(str(CMGetKey(inner_key.value.ref, "S", nullptr).value.string), "x\"y");
}

TEST_F(Values, EmbeddedInstancesAndArraysOfEveryKindComeBackUnchanged) {
    Ptr<CMPIObjectPath> cls = path("root/test", "CIM_Part");
    Ptr<CMPIInstance> part(native_new_CMPIInstance(cls.get(), nullptr));
    CMSetProperty(part.get(), "Label", "<part & parcel>", CMPI_chars);
    CMPIValue v{};
    v.uint32 = 9;
    CMSetProperty(part.get(), "Count", &v, CMPI_uint32);
    // An instance inside an instance: part is a property of outer, so its markup is escaped and
    // decoded at two levels.
    Ptr<CMPIInstance> outer(native_new_CMPIInstance(cls.get(), nullptr));
    v = CMPIValue{};
    v.inst = part.get();
    CMSetProperty(outer.get(), "Inner", &v, CMPI_instance);
    add("inst", CMPI_instance, outer.get());

    struct ArrayCase {
        const char *name;
        CMPIType type;
        std::vector<CMPIValue> values;
    };
    auto val = [](auto x) {
        CMPIValue v{};
        std::memcpy(&v, &x, sizeof x);
        return v;
    };
    // These objects stay owned by the test. The array cases below hold only raw pointers to them,
    // so they must live until the arrays are filled.
    Ptr<CMPIString> s1(native_new_CMPIString("one & two", nullptr)),
        s2(native_new_CMPIString("", nullptr));
    Ptr<CMPIDateTime> d1(native_new_CMPIDateTime_fromChars("19991231235959.000000+000", nullptr));
    Ptr<CMPIObjectPath> r1 = path("root/test", "CIM_R");
    add_string_key(r1.get(), "K", "1");
    const ArrayCase arrays[] = {
        {"bA", CMPI_boolean, {val(CMPIBoolean{1}), val(CMPIBoolean{0})}},
        {"c16A", CMPI_char16, {val(CMPIChar16{'x'})}},
        {"r32A", CMPI_real32, {val(CMPIReal32{1.5f}), val(CMPIReal32{-0.25f})}},
        {"r64A", CMPI_real64, {val(CMPIReal64{1e300})}},
        {"u8A", CMPI_uint8, {val(CMPIUint8{0}), val(CMPIUint8{255})}},
        {"u16A", CMPI_uint16, {val(CMPIUint16{1})}},
        {"u32A", CMPI_uint32, {val(CMPIUint32{2})}},
        {"u64A", CMPI_uint64, {val(CMPIUint64{3})}},
        {"s8A", CMPI_sint8, {val(CMPISint8{-1})}},
        {"s16A", CMPI_sint16, {val(CMPISint16{-2})}},
        {"s32A", CMPI_sint32, {val(CMPISint32{-3})}},
        {"s64A", CMPI_sint64, {val(CMPISint64{-4})}},
        {"strA", CMPI_string, {val(s1.get()), val(s2.get())}},
        {"dtA", CMPI_dateTime, {val(d1.get())}},
        {"refA", CMPI_ref, {val(r1.get())}},
        {"instA", CMPI_instance, {val(part.get())}},
        {"emptyA", CMPI_uint8, {}},
    };
    std::vector<Ptr<CMPIArray>> keep;
    for (const ArrayCase &a : arrays) {
        // One more element than given, left null.
        Ptr<CMPIArray> ar(native_new_CMPIArray(
            static_cast<CMPICount>(a.values.size() + (a.values.empty() ? 0 : 1)), a.type, nullptr));
        // Fills only the given values. A case with two values has three slots, and the last one
        // must come back as null. The empty case has no slots at all and must come back as an
        // empty array, not as a null value.
        for (size_t i = 0; i < a.values.size(); ++i)
            ASSERT_EQ(
                CMSetArrayElementAt(ar.get(), static_cast<CMPICount>(i), &a.values[i], a.type).rc,
                CMPI_RC_OK);
        add(a.name, static_cast<CMPIType>(a.type | CMPI_ARRAY), ar.get());
        // Holds the arrays until the end of the test, past the comparison of sent and returned
        // arguments.
        keep.push_back(std::move(ar));
    }
    // A null argument still has a type, and both the type and the null state must survive the
    // trip.
    ASSERT_EQ(CMAddArg(in.get(), "nullU32", nullptr, CMPI_uint32).rc, CMPI_RC_OK);
    Ptr<CMPIArgs> out = round_trip();
    expect_same(out.get());
}

}  // namespace
