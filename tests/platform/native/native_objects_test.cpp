// Native CMPI objects: ownership of what goes in and comes out, clone and
// release, type codes, value states and the lookups' result codes.
#include "xcunative/objects.h"
#include "xcunative/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives a comparable copy of a CMPI string. A null pointer and a string object without text both
// become "<null>", so a failed lookup shows up as a mismatch and not as a crash, while an empty
// text stays "".
std::string text(CMPIString *s) {
    return s && s->hdl ? std::string(CMGetCharPtr(s)) : std::string("<null>");
}

// Owner for the native objects: it releases what it holds on reset or at the end of the scope.
// Many tests reset one on purpose in the middle, to read a clone or a stored copy after its source
// is gone.
template <class T>
using Ptr = xcu::native::Owned<T>;

TEST(NativeString, KeepsTextAtHdlAndClonesIndependently) {
    // Starts as a failure so that the OK below proves the factory wrote the status.
    CMPIStatus rc{CMPI_RC_ERR_FAILED, nullptr};
    Ptr<CMPIString> s(native_new_CMPIString("abc", &rc));
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_STREQ(CMGetCharPtr(s), "abc");
    EXPECT_EQ(CMGetCharsPtr(s.get(), nullptr), static_cast<const char *>(s->hdl));
    Ptr<CMPIString> c(CMClone(s.get(), &rc));
    // The original goes before the clone is read; a clone that merely pointed at the same text
    // would now read freed memory.
    s.reset();
    EXPECT_EQ(text(c.get()), "abc");

    // A null text is no error: it makes a string object whose hdl is null, which is what
    // CMIsNullObject looks at.
    Ptr<CMPIString> null(native_new_CMPIString(nullptr, &rc));
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_TRUE(CMIsNullObject(null.get()));
}

TEST(NativeValues, WhatGoesInIsCopiedSoTheCallerKeepsIt) {
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("root/cimv2", "X_Thing", nullptr));
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), nullptr));

    // These two are raw pointers because the test releases them by hand, between storing them and
    // reading them back.
    CMPIString *str = native_new_CMPIString("owned by caller", nullptr);
    CMPIArray *arr = native_new_CMPIArray(1, CMPI_uint16A, nullptr);
    CMPIUint16 four = 4;
    ASSERT_EQ(CMSetArrayElementAt(arr, 0, &four, CMPI_uint16).rc, CMPI_RC_OK);
    // For object types the setter takes the address of the pointer, as it would lie in a
    // CMPIValue; for CMPI_chars on the next line it takes the text itself.
    ASSERT_EQ(CMSetProperty(inst.get(), "S", &str, CMPI_string).rc, CMPI_RC_OK);
    ASSERT_EQ(CMSetProperty(inst.get(), "C", "chars", CMPI_chars).rc, CMPI_RC_OK);
    ASSERT_EQ(CMSetProperty(inst.get(), "A", &arr, CMPI_uint16A).rc, CMPI_RC_OK);
    ASSERT_EQ(CMSetProperty(inst.get(), "Ref", &op, CMPI_ref).rc, CMPI_RC_OK);
    // Everything that was passed in is released before the first read, so a property that had kept
    // the caller's pointer would be caught as a use after free.
    CMRelease(str);
    CMRelease(arr);
    op.reset();

    CMPIStatus rc{};
    CMPIData s = CMGetProperty(inst.get(), "S", &rc);
    EXPECT_EQ(s.type, CMPI_string);
    EXPECT_EQ(text(s.value.string), "owned by caller");
    CMPIData c = CMGetProperty(inst.get(), "C", &rc);
    EXPECT_EQ(c.type, CMPI_string) << "CMPI_chars is stored as a string";
    EXPECT_EQ(text(c.value.string), "chars");
    CMPIData a = CMGetProperty(inst.get(), "A", &rc);
    EXPECT_EQ(a.type, CMPI_uint16A);
    EXPECT_EQ(CMGetArrayElementAt(a.value.array, 0, &rc).value.uint16, 4);
    // Stored as "Ref" and asked for as "ref": property lookup ignores case.
    CMPIData r = CMGetProperty(inst.get(), "ref", &rc);
    EXPECT_EQ(text(CMGetClassName(r.value.ref, &rc)), "X_Thing");

    // A clone owns copies: it survives its original.
    Ptr<CMPIInstance> copy(CMClone(inst.get(), &rc));
    inst.reset();
    EXPECT_EQ(text(CMGetProperty(copy.get(), "S", &rc).value.string), "owned by caller");
    // S, C, A and Ref. The path the instance was built from had no keys, so it added no properties
    // of its own.
    EXPECT_EQ(CMGetPropertyCount(copy.get(), &rc), 4u);
}

TEST(NativeValues, ScalarsAreReadAtTheirOwnWidth) {
    // Each setter reads only the member of the type given, never a whole CMPIValue.
    Ptr<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    // The values need the full width or the sign of their type: 200 is above the signed 8-bit
    // range, -300 does not fit in 8 bits, 0x20AC uses both bytes and the last one sets all 64
    // bits. The real 1.5 has an exact binary form, so it can be compared with ==.
    CMPIBoolean b = 1;
    CMPIUint8 u8 = 200;
    CMPISint16 s16 = -300;
    CMPIReal32 r32 = 1.5f;
    CMPIChar16 ch = 0x20AC;
    CMPIUint64 u64 = 18446744073709551615ULL;
    ASSERT_EQ(CMAddArg(args.get(), "b", &b, CMPI_boolean).rc, CMPI_RC_OK);
    ASSERT_EQ(CMAddArg(args.get(), "u8", &u8, CMPI_uint8).rc, CMPI_RC_OK);
    ASSERT_EQ(CMAddArg(args.get(), "s16", &s16, CMPI_sint16).rc, CMPI_RC_OK);
    ASSERT_EQ(CMAddArg(args.get(), "r32", &r32, CMPI_real32).rc, CMPI_RC_OK);
    ASSERT_EQ(CMAddArg(args.get(), "ch", &ch, CMPI_char16).rc, CMPI_RC_OK);
    ASSERT_EQ(CMAddArg(args.get(), "u64", &u64, CMPI_uint64).rc, CMPI_RC_OK);
    CMPIStatus rc{};
    EXPECT_EQ(CMGetArg(args.get(), "b", &rc).value.boolean, 1);
    EXPECT_EQ(CMGetArg(args.get(), "u8", &rc).value.uint8, 200);
    EXPECT_EQ(CMGetArg(args.get(), "s16", &rc).value.sint16, -300);
    EXPECT_EQ(CMGetArg(args.get(), "r32", &rc).value.real32, 1.5f);
    EXPECT_EQ(CMGetArg(args.get(), "ch", &rc).value.char16, 0x20AC);
    EXPECT_EQ(CMGetArg(args.get(), "u64", &rc).value.uint64, u64);
    // A type code that is none of the known ones is refused with a status; the value behind the
    // pointer plays no part.
    EXPECT_EQ(CMAddArg(args.get(), "bad", &u8, static_cast<CMPIType>(0x0777)).rc,
              CMPI_RC_ERR_INVALID_DATA_TYPE);
}

TEST(NativeValues, NullValuesKeepTheirType) {
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, nullptr));
    // Three ways to store a null: no value with a real type, no value with CMPI_null, and a value
    // that is itself a null pointer. The first and third keep the type they were given, so a
    // reader can still tell a null number from a null string.
    ASSERT_EQ(CMSetProperty(inst.get(), "N1", nullptr, CMPI_uint32).rc, CMPI_RC_OK);
    ASSERT_EQ(CMSetProperty(inst.get(), "N2", nullptr, CMPI_null).rc, CMPI_RC_OK);
    CMPIString *nothing = nullptr;
    ASSERT_EQ(CMSetProperty(inst.get(), "N3", &nothing, CMPI_string).rc, CMPI_RC_OK);
    CMPIStatus rc{};
    CMPIData n1 = CMGetProperty(inst.get(), "N1", &rc);
    EXPECT_EQ(n1.type, CMPI_uint32);
    EXPECT_TRUE(CMIsNullValue(n1));
    EXPECT_EQ(CMGetProperty(inst.get(), "N2", &rc).type, CMPI_null);
    CMPIData n3 = CMGetProperty(inst.get(), "N3", &rc);
    EXPECT_EQ(n3.type, CMPI_string);
    EXPECT_TRUE(CMIsNullValue(n3));
}

TEST(NativeLookups, MissingNamesAndIndexesGiveBadValueAndTheirCode) {
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", nullptr));
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), nullptr));
    Ptr<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    Ptr<CMPIContext> ctx(native_new_CMPIContext(nullptr));
    Ptr<CMPIArray> arr(native_new_CMPIArray(2, CMPI_string, nullptr));
    // One lookup and what came of it. The results are gathered first and checked in one loop,
    // because the rule is the same for all of them: the data is marked bad and the status says
    // why.
    struct Case {
        const char *what;
        CMPIData data;
        CMPIStatus rc;
        CMPIrc expected;
    };
    std::vector<Case> cases;
    // Each lookup gets a status of its own that starts as OK, so a code left over from the lookup
    // before it cannot pass for the right one.
    auto add = [&](const char *what, auto lookup, CMPIrc expected) {
        CMPIStatus rc{};
        CMPIData d = lookup(&rc);
        cases.push_back({what, d, rc, expected});
    };
    // The codes differ by container: properties, context entries and array elements answer
    // NO_SUCH_PROPERTY, keys and arguments answer NOT_FOUND. Callers that test for a missing name
    // depend on which one they get.
    add(
        "property", [&](CMPIStatus *rc) { return CMGetProperty(inst.get(), "nope", rc); },
        CMPI_RC_ERR_NO_SUCH_PROPERTY);
    add(
        "property at", [&](CMPIStatus *rc) { return CMGetPropertyAt(inst.get(), 0, nullptr, rc); },
        CMPI_RC_ERR_NO_SUCH_PROPERTY);
    add(
        "key", [&](CMPIStatus *rc) { return CMGetKey(op.get(), "nope", rc); },
        CMPI_RC_ERR_NOT_FOUND);
    add(
        "arg", [&](CMPIStatus *rc) { return CMGetArg(args.get(), "nope", rc); },
        CMPI_RC_ERR_NOT_FOUND);
    add(
        "entry", [&](CMPIStatus *rc) { return CMGetContextEntry(ctx.get(), "nope", rc); },
        CMPI_RC_ERR_NO_SUCH_PROPERTY);
    // The array has two elements, so index 2 is the first one past the end.
    add(
        "element", [&](CMPIStatus *rc) { return CMGetArrayElementAt(arr.get(), 2, rc); },
        CMPI_RC_ERR_NO_SUCH_PROPERTY);
    // A null name is a wrong call and not a missing property, so it has a code of its own.
    add(
        "null name", [&](CMPIStatus *rc) { return CMGetProperty(inst.get(), nullptr, rc); },
        CMPI_RC_ERR_INVALID_PARAMETER);
    for (const Case &c : cases) {
        EXPECT_EQ(c.rc.rc, c.expected) << c.what;
        EXPECT_EQ(c.data.state, CMPI_badValue) << c.what;
    }
    CMPIStatus rc{};
    // Counterpart to the misses above: element 1 exists but was never set, so the lookup succeeds
    // and reports a null value of the array's type instead of a bad one.
    CMPIData fresh = CMGetArrayElementAt(arr.get(), 1, &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(fresh.type, CMPI_string);
    EXPECT_EQ(fresh.state, CMPI_nullValue) << "new elements start null";
}

TEST(NativeNames, CompareWithoutCaseAndReplaceInPlace) {
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", nullptr));
    CMPIUint32 one = 1, two = 2;
    CMAddKey(op.get(), "Name", "a", CMPI_chars);
    CMAddKey(op.get(), "Id", &one, CMPI_uint32);
    // Differs from the first key only in case, so it replaces that key's value. With "id" below
    // doing the same to "Id", four calls leave two keys.
    EXPECT_EQ(CMAddKey(op.get(), "NAME", "b", CMPI_chars).rc, CMPI_RC_OK);
    CMAddKey(op.get(), "id", &two, CMPI_uint32);
    CMPIStatus rc{};
    ASSERT_EQ(CMGetKeyCount(op.get(), &rc), 2u);
    CMPIString *name = nullptr;
    // The name comes back through the third argument and belongs to the path, so the test does not
    // own it.
    CMPIData k0 = CMGetKeyAt(op.get(), 0, &name, &rc);
    EXPECT_EQ(text(name), "Name") << "the first spelling and position stay";
    EXPECT_EQ(text(k0.value.string), "b");
    EXPECT_TRUE(CMIsKeyValue(k0));
    EXPECT_EQ(CMGetKey(op.get(), "ID", &rc).value.uint32, 2u);
}

TEST(NativeArray, TypesElementsAndGrowth) {
    CMPIStatus rc{};
    // The array type with its array bit is accepted as element type. Since text is kept as
    // CMPIString, the array reports CMPI_string and yields string elements, although it was asked
    // for chars.
    Ptr<CMPIArray> chars(native_new_CMPIArray(2, CMPI_charsA, &rc));
    EXPECT_EQ(CMGetArrayType(chars.get(), &rc), CMPI_string)
        << "array bit stripped, chars become strings";
    // Array setters read the text from the chars member of a CMPIValue, unlike the property and
    // key setters, where the value argument for CMPI_chars is the text itself.
    CMPIValue v{};
    v.chars = const_cast<char *>("x");
    EXPECT_EQ(CMSetArrayElementAt(chars.get(), 0, &v, CMPI_chars).rc, CMPI_RC_OK)
        << "reads value->chars";
    EXPECT_EQ(text(CMGetArrayElementAt(chars.get(), 0, &rc).value.string), "x");
    CMPIUint32 n = 5;
    // A number does not fit a string array, although index 1 is valid. The next line has the right
    // type but an index past the two elements, and the two mistakes get different codes.
    EXPECT_EQ(CMSetArrayElementAt(chars.get(), 1, &n, CMPI_uint32).rc, CMPI_RC_ERR_TYPE_MISMATCH);
    EXPECT_EQ(CMSetArrayElementAt(chars.get(), 2, &v, CMPI_chars).rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    // A null value pointer clears the element: it turns null again, as it was when the array was
    // new.
    EXPECT_EQ(CMSetArrayElementAt(chars.get(), 0, nullptr, CMPI_string).rc, CMPI_RC_OK);
    EXPECT_TRUE(CMIsNullValue(CMGetArrayElementAt(chars.get(), 0, &rc)));

    // An array made with size 0 may grow, by one element at a time: setting the index equal to the
    // current count appends. The array of two above refused exactly that, so a size given at
    // creation is a limit.
    Ptr<CMPIArray> grow(native_new_CMPIArray(0, CMPI_uint32, &rc));
    for (CMPIUint32 i = 0; i < 3; ++i)
        ASSERT_EQ(CMSetArrayElementAt(grow.get(), i, &i, CMPI_uint32).rc, CMPI_RC_OK);
    EXPECT_EQ(CMGetArrayCount(grow.get(), &rc), 3u);
    // With three elements only index 3 would append; index 5 would leave a gap and is refused.
    EXPECT_EQ(CMSetArrayElementAt(grow.get(), 5, &n, CMPI_uint32).rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);

    // An array needs a real element type. The call returns null, so there is nothing to release.
    EXPECT_EQ(native_new_CMPIArray(1, CMPI_null, &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_DATA_TYPE);
}

TEST(NativeDateTime, ReadsTheCimFormAndMeasuresInUtc) {
    // usecs is the time since 1970 in UTC for a point in time, and the plain length for an
    // interval.
    struct Case {
        const char *text;
        CMPIUint64 usecs;
        bool interval;
    };
    // The offset is in minutes and is taken off the local time: 14:34:56 at +120 and 10:34:56 at
    // -120 are both 12:34:56 UTC, so three rows share one count. The last row is an interval,
    // marked by the colon: 1 day, 2 hours, 3 minutes and 4 seconds make 93784 seconds, plus 5
    // microseconds gives 93784000005.
    const Case cases[] = {
        {"19700101000000.000000+000", 0, false},
        {"20240229123456.789012+000", 1709210096789012ULL, false},
        {"20240229143456.789012+120", 1709210096789012ULL, false},
        {"20240229103456.789012-120", 1709210096789012ULL, false},
        {"00000001020304.000005:000", ((24ULL + 2) * 3600 + 3 * 60 + 4) * 1000000ULL + 5, true},
    };
    for (const Case &c : cases) {
        CMPIStatus rc{};
        Ptr<CMPIDateTime> dt(native_new_CMPIDateTime_fromChars(c.text, &rc));
        ASSERT_EQ(rc.rc, CMPI_RC_OK) << c.text;
        EXPECT_EQ(CMGetBinaryFormat(dt.get(), &rc), c.usecs) << c.text;
        EXPECT_EQ(CMIsInterval(dt.get(), &rc) != 0, c.interval) << c.text;
        // The text comes back as it was given, with its own offset, although the binary form was
        // brought to UTC.
        EXPECT_EQ(text(CMGetStringFormat(dt.get(), &rc)), c.text);
    }
    // Each text breaks one rule: empty, one digit short, one digit too many, a comma for the
    // point, an unknown sign, an interval with an offset other than 000, and a letter among the
    // digits.
    const char *bad[] = {"",
                         "2024022912345.789012+000",
                         "20240229123456.789012+0000",
                         "20240229123456,789012+000",
                         "20240229123456.789012*000",
                         "00000001020304.000005:001",
                         "2024022912345x.789012+000"};
    for (const char *b : bad) {
        CMPIStatus rc{};
        // A refused text gives null and no half-made object, so the result needs no owner.
        EXPECT_EQ(native_new_CMPIDateTime_fromChars(b, &rc), nullptr) << b;
        EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_PARAMETER) << b;
    }
}

TEST(NativeDateTime, BinaryFormsRoundTrip) {
    CMPIStatus rc{};
    // 90061000001 microseconds are 90061 seconds and 1 microsecond: 86400 + 3600 + 60 + 1 seconds,
    // so one day, one hour, one minute and one second.
    Ptr<CMPIDateTime> iv(native_new_CMPIDateTime_fromBinary(90061000001ULL, 1, &rc));
    EXPECT_EQ(text(CMGetStringFormat(iv.get(), &rc)), "00000001010101.000001:000");

    // Absolute values are written in local time with its offset and read back exactly.
    const CMPIUint64 when = 1709210096789012ULL;
    Ptr<CMPIDateTime> abs(native_new_CMPIDateTime_fromBinary(when, 0, &rc));
    std::string form = text(CMGetStringFormat(abs.get(), &rc));
    // The text itself depends on the time zone of the machine, so only its length is fixed: 14
    // digits, a point, 6 digits, a sign and 3 digits make 25. Reading it back then has to give the
    // same microsecond.
    ASSERT_EQ(form.size(), 25u);
    Ptr<CMPIDateTime> back(native_new_CMPIDateTime_fromChars(form.c_str(), &rc));
    EXPECT_EQ(CMGetBinaryFormat(back.get(), &rc), when);

    Ptr<CMPIDateTime> now(native_new_CMPIDateTime(&rc));
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_FALSE(CMIsInterval(now.get(), &rc));
    // The day field has eight digits. The largest 64-bit count of microseconds is about 213
    // million days, so it cannot be written as an interval and is refused.
    EXPECT_EQ(native_new_CMPIDateTime_fromBinary(~0ULL, 1, &rc), nullptr)
        << "more than 99999999 days";
}

TEST(NativeObjectPath, StringFormAndCopies) {
    CMPIStatus rc{};
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("root/cimv2", "X_Port", &rc));
    CMPIUint16 port = 5989;
    CMPIBoolean yes = 1;
    // The name holds a quote and a backslash, the two characters that must be escaped in the
    // string form. Keys appear there in the order they were added, numbers bare, strings and
    // booleans in quotes.
    CMAddKey(op.get(), "Name", "a\"b\\c", CMPI_chars);
    CMAddKey(op.get(), "Port", &port, CMPI_uint16);
    CMAddKey(op.get(), "On", &yes, CMPI_boolean);
    EXPECT_EQ(text(CMObjectPathToString(op.get(), &rc)),
              "root/cimv2:X_Port.Name=\"a\\\"b\\\\c\",Port=5989,On=\"true\"");
    CMSetHostname(op.get(), "xcu0");
    EXPECT_EQ(text(CMGetHostname(op.get(), &rc)), "xcu0");
    // With a host the text starts with two slashes and the host name; "//xcu0/root/cimv2:" is 18
    // characters long.
    EXPECT_EQ(text(CMObjectPathToString(op.get(), &rc)).substr(0, 18), "//xcu0/root/cimv2:");

    // A path made without names answers with empty strings, not with null ones.
    Ptr<CMPIObjectPath> other(native_new_CMPIObjectPath(nullptr, nullptr, &rc));
    EXPECT_EQ(text(CMGetNameSpace(other.get(), &rc)), "");
    // This copy takes the namespace and the class but leaves the host alone, which is why the host
    // is still empty below; the call after it takes the host as well.
    EXPECT_EQ(CMSetNameSpaceFromObjectPath(other.get(), op.get()).rc, CMPI_RC_OK);
    EXPECT_EQ(text(CMGetNameSpace(other.get(), &rc)), "root/cimv2");
    EXPECT_EQ(text(CMGetClassName(other.get(), &rc)), "X_Port");
    EXPECT_EQ(text(CMGetHostname(other.get(), &rc)), "");
    EXPECT_EQ(CMSetHostAndNameSpaceFromObjectPath(other.get(), op.get()).rc, CMPI_RC_OK);
    EXPECT_EQ(text(CMGetHostname(other.get(), &rc)), "xcu0");
    EXPECT_EQ(CMGetKeyCount(other.get(), &rc), 0u) << "keys are not copied";

    // Only the status matters here: qualifiers are not kept in a path, so the question is answered
    // with NOT_SUPPORTED.
    CMGetClassQualifier(op.get(), "Key", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NOT_SUPPORTED);
}

TEST(NativeObjectPath, HandedOutStringsBelongToThePath) {
    // Released or not, the strings of getters are safe: ASan checks both ways.
    CMPIStatus rc{};
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", &rc));
    CMPIString *cls = CMGetClassName(op.get(), &rc);
    // The string is the path's own. Releasing it reports OK but frees nothing, so the text can be
    // read on the next line.
    EXPECT_EQ(CMRelease(cls).rc, CMPI_RC_OK);
    EXPECT_EQ(text(cls), "C") << "release of a handed-out string is a no-op";
    // Changing the class must not overwrite the text that was already handed out: cls goes on
    // saying "C" while a new request gets "D".
    CMSetClassName(op.get(), "D");
    CMPIString *d = CMGetClassName(op.get(), &rc);
    EXPECT_EQ(text(cls), "C") << "an earlier string stays valid after a change";
    EXPECT_EQ(text(d), "D");
    // Several more changes, because a path that remembered only the latest old string would pass
    // the single change above and lose "C" or "D" here.
    for (const char *later : {"E", "F", "G"}) {
        CMSetClassName(op.get(), later);
        EXPECT_EQ(text(CMGetClassName(op.get(), &rc)), later);
    }
    EXPECT_EQ(text(cls), "C");
    EXPECT_EQ(text(d), "D") << "every earlier string stays valid";
    // Handed-out strings end with their path. A caller that needs one for longer clones it and
    // then has to release the clone.
    Ptr<CMPIString> kept(CMClone(d, &rc));
    op.reset();
    EXPECT_EQ(text(kept.get()), "D") << "a clone is the caller's";
}

TEST(NativeInstance, KeysComeFromThePathAndTheProperties) {
    CMPIStatus rc{};
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("zav/cimv2", "X_Job", &rc));
    // The key is put into the path before the instance is made, and the instance takes it over
    // from there.
    CMAddKey(op.get(), "InstanceID", "old", CMPI_chars);
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), &rc));
    CMPIData key = CMGetProperty(inst.get(), "InstanceID", &rc);
    EXPECT_TRUE(CMIsKeyValue(key)) << "keys of the path become key properties";
    EXPECT_EQ(text(key.value.string), "old");

    // Setting a property that is also a key replaces its value and keeps it a key, so the path
    // built below says "new". JobState was no key of the path, so it stays out and the key count
    // is 1.
    CMSetProperty(inst.get(), "InstanceID", "new", CMPI_chars);
    CMSetProperty(inst.get(), "JobState", "7", CMPI_chars);
    CMPIObjectPath *path = CMGetObjectPath(inst.get(), &rc);
    EXPECT_EQ(text(CMGetNameSpace(path, &rc)), "zav/cimv2");
    EXPECT_EQ(text(CMGetClassName(path, &rc)), "X_Job");
    EXPECT_EQ(CMGetKeyCount(path, &rc), 1u);
    EXPECT_EQ(text(CMGetKey(path, "InstanceID", &rc).value.string), "new");
    EXPECT_TRUE(CMIsKeyValue(CMGetProperty(inst.get(), "InstanceID", &rc)));
    CMRelease(path);  // handed out by the instance: a no-op

    // Giving the instance another path changes the class it reports, even though it had already
    // handed out a path with the old one.
    Ptr<CMPIObjectPath> moved(native_new_CMPIObjectPath("tova/cimv2", "Y", &rc));
    EXPECT_EQ(CMSetObjectPath(inst.get(), moved.get()).rc, CMPI_RC_OK);
    EXPECT_EQ(text(CMGetClassName(CMGetObjectPath(inst.get(), &rc), &rc)), "Y");
}

// An instance hands out one path while nothing changed it; a change to a key
// property makes a new one, and the earlier stays as it was.
TEST(NativeInstance, HandsOutOnePathUntilAKeyChanges) {
    CMPIStatus rc{};
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", &rc));
    CMAddKey(op.get(), "Name", "a", CMPI_chars);
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), &rc));
    // Set before the first request for the path, so the comparison below sees no change in
    // between.
    CMSetProperty(inst.get(), "Other", "o", CMPI_chars);
    CMPIObjectPath *first = CMGetObjectPath(inst.get(), &rc);
    // The same pointer, not just an equal path: asking again builds nothing new.
    EXPECT_EQ(CMGetObjectPath(inst.get(), &rc), first);
    CMSetProperty(inst.get(), "Name", "b", CMPI_chars);
    CMPIObjectPath *second = CMGetObjectPath(inst.get(), &rc);
    // The key value is part of the path, so the old path can no longer serve. It is kept next to
    // the new one, because a caller may still hold it, and goes on answering "a".
    EXPECT_NE(second, first);
    EXPECT_EQ(text(CMGetKey(first, "Name", &rc).value.string), "a");
    EXPECT_EQ(text(CMGetKey(second, "Name", &rc).value.string), "b");
    Ptr<CMPIObjectPath> moved(native_new_CMPIObjectPath("ns", "D", &rc));
    CMSetObjectPath(inst.get(), moved.get());
    EXPECT_EQ(text(CMGetClassName(CMGetObjectPath(inst.get(), &rc), &rc)), "D");
    // The very first path is still readable after a key change and a whole new object path.
    EXPECT_EQ(text(CMGetClassName(first, &rc)), "C");
}

// Paths, their clones, instances and the paths these hand out share their
// data until one changes: each change stays its own, and what getters handed
// out stays valid (ASan checks) for as long as the object it came from.
TEST(NativeObjectPath, SharedDataChangesApartAndHandedValuesStay) {
    CMPIStatus rc{};
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", &rc));
    CMAddKey(op.get(), "Name", "a", CMPI_chars);
    // From here op and the clone share their data, which forces op to separate when it is changed
    // below.
    Ptr<CMPIObjectPath> copy(CMClone(op.get(), &rc));
    CMPIString *name = nullptr;
    // Key and name are taken while the data is still shared, that is before op gets data of its
    // own.
    const CMPIData key = CMGetKeyAt(op.get(), 0, &name, &rc);
    CMAddKey(op.get(), "Name", "b", CMPI_chars);
    CMSetClassName(op.get(), "D");
    // With the clone gone nothing but op can keep the old data alive, and key and name still point
    // into it.
    copy.reset();
    EXPECT_EQ(text(key.value.string), "a");
    EXPECT_EQ(text(name), "Name");
    EXPECT_EQ(text(CMObjectPathToString(op.get(), &rc)), "ns:D.Name=\"b\"");

    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), &rc));
    CMPIObjectPath *first = CMGetObjectPath(inst.get(), &rc);
    // A handed-out path can be changed by its receiver. The instance notices and gives a path
    // without Extra and with its own namespace at the next request.
    CMAddKey(first, "Extra", "x", CMPI_chars);
    CMSetNameSpace(first, "other");
    CMPIObjectPath *second = CMGetObjectPath(inst.get(), &rc);
    EXPECT_EQ(text(CMObjectPathToString(second, &rc)), "ns:D.Name=\"b\"")
        << "a change to one handed-out path is not the instance's";
    EXPECT_EQ(text(CMObjectPathToString(op.get(), &rc)), "ns:D.Name=\"b\"");

    // Key values of the path against the properties: equal, changed, null, retyped.
    CMPIUint32 n = 7;
    CMAddKey(op.get(), "N", &n, CMPI_uint32);
    CMAddKey(op.get(), "S", "s", CMPI_chars);
    Ptr<CMPIInstance> keyed(native_new_CMPIInstance(op.get(), &rc));
    // Equal to the key in the path, so this setting leaves the value as it was.
    CMSetProperty(keyed.get(), "Name", "b", CMPI_chars);
    // The same number in a wider type. Type counts as well as value: the path of the instance has
    // to show uint64, while the path it was made from keeps uint32.
    CMPIUint64 wide = 7;
    CMSetProperty(keyed.get(), "N", &wide, CMPI_uint64);
    // A key without a value would name nothing, so the path falls back to the value it was given,
    // "s".
    CMSetProperty(keyed.get(), "S", nullptr, CMPI_chars);
    CMPIObjectPath *path = CMGetObjectPath(keyed.get(), &rc);
    EXPECT_EQ(CMGetKey(path, "N", &rc).type, CMPI_uint64);
    EXPECT_TRUE(CMIsKeyValue(CMGetKey(path, "N", &rc)));
    EXPECT_EQ(text(CMGetKey(path, "S", &rc).value.string), "s") << "a null property keeps the key";
    EXPECT_EQ(text(CMGetKey(op.get(), "Name", &rc).value.string), "b");
    EXPECT_EQ(CMGetKey(op.get(), "N", &rc).type, CMPI_uint32);
}

// The views hand out names in place for native objects, also under a copy of
// their table that keeps the native getters (how the CIM server tracks them);
// a table with getters of its own makes a foreign object, which gives none.
TEST(NativeViews, NamesInPlaceForNativeObjectsOnly) {
    CMPIStatus rc{};
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("root/cimv2", "X_Disk", &rc));
    CMAddKey(op.get(), "DeviceID", "d0", CMPI_chars);
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), &rc));
    CMPIUint32 size = 512;
    CMSetProperty(inst.get(), "BlockSize", &size, CMPI_uint32);

    // The outputs start with values that a call has to overwrite, so that one left untouched shows
    // up.
    const char *name = nullptr;
    size_t len = 99;
    // The path's key became property 0 when the instance was made, so BlockSize is number 1.
    CMPIData d = native_instance_property_view(inst.get(), 1, &name, &len);
    EXPECT_EQ(std::string(name, len), "BlockSize");
    // The name is ended by a zero byte as well as measured, so it can go to functions that take
    // plain C strings.
    EXPECT_EQ(name[len], '\0');
    EXPECT_EQ(d.value.uint32, 512u);
    d = native_instance_property_view(inst.get(), 0, &name, &len);
    EXPECT_EQ(std::string(name, len), "DeviceID");
    EXPECT_TRUE(CMIsKeyValue(d));
    EXPECT_EQ(text(d.value.string), "d0");
    d = native_path_key_view(op.get(), 0, &name, &len);
    EXPECT_EQ(std::string(name, len), "DeviceID");
    EXPECT_EQ(text(d.value.string), "d0");
    // A caller that wants only the value may leave out the name and its length.
    EXPECT_EQ(native_instance_property_view(inst.get(), 1, nullptr, nullptr).value.uint32, 512u);

    const char *ns = nullptr, *cls = nullptr, *host = nullptr;
    size_t ns_len = 0, cls_len = 0, host_len = 9;
    ASSERT_EQ(native_path_parts(op.get(), &ns, &ns_len, &cls, &cls_len, &host, &host_len), 1);
    EXPECT_EQ(std::string(ns, ns_len), "root/cimv2");
    EXPECT_EQ(std::string(cls, cls_len), "X_Disk");
    // No host was set: the view gives a pointer to an empty text and length 0, so null remains the
    // sign of a foreign path.
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host_len, 0u);

    // Both wrappers live on the stack and borrow the handle of an object that inst or op still
    // owns, so they must not be released.
    CMPIInstanceFT tracked_inst_ft = *inst->ft;
    CMPIInstance tracked_inst{inst->hdl, &tracked_inst_ft};
    CMPIObjectPathFT tracked_path_ft = *op->ft;
    CMPIObjectPath tracked_path{op->hdl, &tracked_path_ft};
    EXPECT_EQ(native_instance_property_view(&tracked_inst, 1, nullptr, nullptr).value.uint32, 512u);
    EXPECT_EQ(
        native_path_parts(&tracked_path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

    // The handle stays native and just one getter is replaced. That is enough to count as foreign:
    // the view must not look behind a table whose own getter would give another answer.
    CMPIInstanceFT inst_ft = *inst->ft;
    inst_ft.getPropertyAt = [](const CMPIInstance *, CMPICount, CMPIString **, CMPIStatus *) {
        return CMPIData{};
    };
    CMPIInstance foreign_inst{inst->hdl, &inst_ft};
    CMPIObjectPathFT path_ft = *op->ft;
    path_ft.getKeyAt = [](const CMPIObjectPath *, CMPICount, CMPIString **, CMPIStatus *) {
        return CMPIData{};
    };
    CMPIObjectPath foreign_path{op->hdl, &path_ft};
    // Calls that have no entry to show. All of them answer with bad data, whether the index, the
    // object or its table is the cause.
    struct Miss {
        const char *what;
        CMPIData data;
    };
    const Miss misses[] = {
        {"past the properties", native_instance_property_view(inst.get(), 2, &name, &len)},
        {"past the keys", native_path_key_view(op.get(), 1, &name, &len)},
        {"foreign instance", native_instance_property_view(&foreign_inst, 0, &name, &len)},
        {"foreign path", native_path_key_view(&foreign_path, 0, &name, &len)},
        {"no instance", native_instance_property_view(nullptr, 0, &name, &len)},
    };
    for (const Miss &m : misses) {
        SCOPED_TRACE(m.what);
        EXPECT_EQ(m.data.state, CMPI_badValue);
    }
    // Repeated on its own because the rows above share name and len, and only a single call shows
    // what it leaves there: null and 0, not the values of an earlier hit.
    native_path_key_view(&foreign_path, 0, &name, &len);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(len, 0u);
    // A foreign path gives 0 and clears the outputs it was passed; the missing ones are skipped.
    EXPECT_EQ(native_path_parts(&foreign_path, &ns, &ns_len, &cls, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ns, nullptr);
    EXPECT_EQ(cls, nullptr);
    EXPECT_EQ(ns_len, 0u);
}

TEST(NativeInstance, FilterDropsLaterSettingsOfOtherNames) {
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, nullptr));
    // Both lists end with a null pointer. A name in either list passes the filter.
    const char *props[] = {"Kept", nullptr};
    const char *keys[] = {"Key", nullptr};
    ASSERT_EQ(CMSetPropertyFilter(inst.get(), props, keys).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(inst.get(), "kept", "1", CMPI_chars).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetProperty(inst.get(), "Key", "2", CMPI_chars).rc, CMPI_RC_OK);
    // A name outside the lists still reports OK, so a provider can set everything it knows without
    // checking; the property is simply not there afterwards.
    EXPECT_EQ(CMSetProperty(inst.get(), "Dropped", "3", CMPI_chars).rc, CMPI_RC_OK);
    CMPIStatus rc{};
    EXPECT_EQ(CMGetPropertyCount(inst.get(), &rc), 2u);
    CMGetProperty(inst.get(), "Dropped", &rc);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);

    // Replaces the value of Kept and adds the class it comes from. The origin is found without
    // regard to case, and Key, which was set without one, gives null.
    EXPECT_EQ(CMSetPropertyWithOrigin(inst.get(), "Kept", "4", CMPI_chars, "X_Base").rc,
              CMPI_RC_OK);
    EXPECT_STREQ(native_instance_property_origin(inst.get(), "KEPT"), "X_Base");
    EXPECT_EQ(native_instance_property_origin(inst.get(), "Key"), nullptr);
}

TEST(NativeEnumeration, WalksTheArrayItTookOver) {
    CMPIStatus rc{};
    // A raw pointer, because the enumeration made below takes the array over and releases it; the
    // test must not do so too.
    CMPIArray *arr = native_new_CMPIArray(0, CMPI_string, &rc);
    for (const char *s : {"a", "b"}) {
        CMPIValue v{};
        v.chars = const_cast<char *>(s);
        // The current count as index appends, which is how an array of size 0 is filled.
        CMSetArrayElementAt(arr, CMGetArrayCount(arr, nullptr), &v, CMPI_chars);
    }
    Ptr<CMPIEnumeration> en(native_new_CMPIEnumeration(arr, &rc));
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    // The same pointer comes back: the enumeration works on the array it was given and hands it
    // out without giving it away.
    EXPECT_EQ(CMToArray(en.get(), &rc), arr);
    CMRelease(CMToArray(en.get(), &rc));  // the enumeration's own: a no-op
    EXPECT_EQ(text(CMGetNext(en.get(), &rc).value.string), "a");
    // Cloned after "a" was read, so the clone also starts at "b". Reading on in the original must
    // not move it.
    Ptr<CMPIEnumeration> copy(CMClone(en.get(), &rc));
    EXPECT_EQ(text(CMGetNext(en.get(), &rc).value.string), "b");
    EXPECT_FALSE(CMHasNext(en.get(), &rc));
    // Reading past the end is answered with bad data and NOT_FOUND, so a loop that forgot
    // CMHasNext can still see that it is done.
    CMPIData past = CMGetNext(en.get(), &rc);
    EXPECT_EQ(past.state, CMPI_badValue);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NOT_FOUND);
    en.reset();
    EXPECT_TRUE(CMHasNext(copy.get(), &rc)) << "a clone keeps its own cursor and elements";
    EXPECT_EQ(text(CMGetNext(copy.get(), &rc).value.string), "b");

    // No array at all stands for an empty enumeration.
    Ptr<CMPIEnumeration> empty(native_new_CMPIEnumeration(nullptr, &rc));
    EXPECT_FALSE(CMHasNext(empty.get(), &rc));
}

// A CMPIError of another implementation: the result keeps a clone of it.
struct FakeError {
    // Number of clones not yet released: clone adds one, release takes one off. The test's own
    // error is no clone and is not counted.
    static int live;
    static CMPIStatus release(CMPIError *e) {
        --live;
        delete e;
        return {CMPI_RC_OK, nullptr};
    }
    static CMPIError *clone(const CMPIError *, CMPIStatus *) {
        ++live;
        // The handle is a bare marker that none of these functions reads. Pointing to the same
        // table makes the clone come back to release above.
        return new CMPIError{reinterpret_cast<void *>(1), &ft};
    }
    static CMPIErrorFT ft;
};
int FakeError::live = 0;
// Only release and clone are filled in; the other entries stay null, so asking this error for its
// message or severity would call through a null pointer.
CMPIErrorFT FakeError::ft = [] {
    CMPIErrorFT t{};
    t.release = FakeError::release;
    t.clone = FakeError::clone;
    return t;
}();

TEST(NativeResult, CollectsCopiesInOrder) {
    CMPIStatus rc{};
    Ptr<CMPIResult> res(native_new_CMPIResult(&rc));
    {
        // Path and instance end with this block, so whatever the result still shows afterwards
        // must be its own copy. One instance is returned twice and counts as two entries.
        Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "A", &rc));
        Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), &rc));
        EXPECT_EQ(CMReturnInstance(res.get(), inst.get()).rc, CMPI_RC_OK);
        EXPECT_EQ(CMReturnInstance(res.get(), inst.get()).rc, CMPI_RC_OK);
    }
    // A refused null leaves no entry behind: the count below is still 2.
    EXPECT_EQ(CMReturnInstance(res.get(), nullptr).rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_FALSE(native_result_done(res.get()));
    EXPECT_EQ(CMReturnDone(res.get()).rc, CMPI_RC_OK);
    EXPECT_TRUE(native_result_done(res.get()));
    ASSERT_EQ(native_result_count(res.get()), 2u);
    CMPIData first = native_result_at(res.get(), 0);
    EXPECT_EQ(first.type, CMPI_instance);
    EXPECT_EQ(text(CMGetClassName(CMGetObjectPath(first.value.inst, &rc), &rc)), "A");
    // Two entries, so index 2 is past the end and gives bad data.
    EXPECT_EQ(native_result_at(res.get(), 2).state, CMPI_badValue);

    // Lies on the stack and must not reach release, which deletes its argument. The result has to
    // clone it through its table, and the live count of 1 shows that it did.
    CMPIError err{reinterpret_cast<void *>(1), &FakeError::ft};
    EXPECT_EQ(CMReturnError(res.get(), &err).rc, CMPI_RC_OK);
    EXPECT_EQ(FakeError::live, 1);
    EXPECT_NE(native_result_error(res.get()), &err);

    // Moves the entries out: the result is empty afterwards and the enumeration owns both of them.
    Ptr<CMPIEnumeration> en(native_result_take_enumeration(res.get(), &rc));
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(native_result_count(res.get()), 0u);
    EXPECT_EQ(CMGetArrayCount(CMToArray(en.get(), &rc), &rc), 2u);
    EXPECT_EQ(CMGetNext(en.get(), &rc).type, CMPI_instance);
    // The error stayed with the result when the entries left, so its clone is released here and
    // the count returns to 0.
    res.reset();
    EXPECT_EQ(FakeError::live, 0);
}

TEST(NativeResult, DataOfMixedTypesMakesNoEnumeration) {
    CMPIStatus rc{};
    Ptr<CMPIResult> res(native_new_CMPIResult(&rc));
    // Two types in one result are allowed as long as the entries are read one by one.
    CMPIUint32 four = 4096;
    EXPECT_EQ(CMReturnData(res.get(), &four, CMPI_uint32).rc, CMPI_RC_OK);
    EXPECT_EQ(CMReturnData(res.get(), "text", CMPI_chars).rc, CMPI_RC_OK);
    EXPECT_EQ(native_result_at(res.get(), 0).value.uint32, 4096u);
    EXPECT_EQ(text(native_result_at(res.get(), 1).value.string), "text");
    // An enumeration stands on an array with one element type, so a number and a string cannot
    // share it. The call fails before it takes anything, and the result can still be read by
    // index.
    EXPECT_EQ(native_result_take_enumeration(res.get(), &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_TYPE_MISMATCH);
    EXPECT_EQ(native_result_count(res.get()), 2u) << "nothing is lost on failure";
}

TEST(NativeError, AttributesCopiesAndUnsetStrings) {
    CMPIStatus rc{};
    Ptr<CMPIError> err(native_new_CMPIError("ZAV", "ZAV0001", "install failed", ErrorSevHigh,
                                            Software_Error, CMPI_RC_ERR_FAILED, &rc));
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(text(CMGetOwningEntity(err.get(), &rc)), "ZAV");
    EXPECT_EQ(text(CMGetErrorMessage(err.get(), &rc)), "install failed");
    EXPECT_EQ(CMGetPerceivedSeverity(err.get(), &rc), ErrorSevHigh);
    EXPECT_EQ(CMGetProbableCause(err.get(), &rc), Software_Error);
    EXPECT_EQ(CMGetCIMStatusCode(err.get(), &rc), CMPI_RC_ERR_FAILED);
    EXPECT_EQ(CMGetErrorType(err.get(), &rc), UnknownErrorType);
    // An attribute that was never set is no error: the getter returns null and the status stays
    // OK, so a caller must look at the pointer.
    EXPECT_EQ(CMGetOtherErrorType(err.get(), &rc), nullptr) << "never set";
    EXPECT_EQ(rc.rc, CMPI_RC_OK);

    EXPECT_EQ(CMSetErrorType(err.get(), SoftwareError).rc, CMPI_RC_OK);
    EXPECT_EQ(CMSetCIMStatusCodeDescription(err.get(), "general failure").rc, CMPI_RC_OK);
    CMPIArray *actions = native_new_CMPIArray(1, CMPI_string, &rc);
    CMPIValue v{};
    v.chars = const_cast<char *>("retry");
    CMSetArrayElementAt(actions, 0, &v, CMPI_chars);
    EXPECT_EQ(CMSetRecommendedActions(err.get(), actions).rc, CMPI_RC_OK);
    // The error has its own copy of the array by now, so the caller's goes at once.
    CMRelease(actions);
    // Message arguments must be strings. The refused array leaves the attribute unset, which the
    // clone shows further down by answering null.
    Ptr<CMPIArray> numbers(native_new_CMPIArray(1, CMPI_uint8, &rc));
    EXPECT_EQ(CMSetMessageArguments(err.get(), numbers.get()).rc, CMPI_RC_ERR_TYPE_MISMATCH);

    Ptr<CMPIError> copy(CMClone(err.get(), &rc));
    err.reset();
    EXPECT_EQ(CMGetErrorType(copy.get(), &rc), SoftwareError);
    EXPECT_EQ(text(CMGetCIMStatusCodeDescription(copy.get(), &rc)), "general failure");
    CMPIArray *got = CMGetRecommendedActions(copy.get(), &rc);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(text(CMGetArrayElementAt(got, 0, &rc).value.string), "retry");
    // Same rule as for the strings of a path: the release does nothing, and asking again still
    // finds the one action.
    CMRelease(got);  // the error's own: a no-op
    EXPECT_EQ(CMGetArrayCount(CMGetRecommendedActions(copy.get(), &rc), &rc), 1u);
    EXPECT_EQ(CMGetMessageArguments(copy.get(), &rc), nullptr);

    Ptr<CMPIResult> res(native_new_CMPIResult(&rc));
    EXPECT_EQ(CMReturnError(res.get(), copy.get()).rc, CMPI_RC_OK);
    // Borrowed from the result, which made its own clone. That is why it can be read after copy is
    // gone, and it needs no release.
    const CMPIError *kept = native_result_error(res.get());
    copy.reset();
    EXPECT_EQ(text(CMGetErrorMessage(kept, &rc)), "install failed");
}

TEST(NativeContext, CloneIsIndependent) {
    CMPIStatus rc{};
    Ptr<CMPIContext> ctx(native_new_CMPIContext(&rc));
    // Entries of two kinds, a number and a text, so the clone is checked for plain values as well
    // as for strings it has to own.
    CMPIUint32 flags = CMPI_FLAG_DeepInheritance;
    CMAddContextEntry(ctx.get(), CMPIInvocationFlags, &flags, CMPI_uint32);
    CMAddContextEntry(ctx.get(), CMPIPrincipal, "root", CMPI_chars);
    Ptr<CMPIContext> copy(CMClone(ctx.get(), &rc));
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    // The clone is read only after the original context is gone. The flag for deep inheritance has
    // the value 2, which is what comes back.
    ctx.reset();
    EXPECT_EQ(CMGetContextEntry(copy.get(), CMPIInvocationFlags, &rc).value.uint32, 2u);
    CMPIData who = CMGetContextEntry(copy.get(), CMPIPrincipal, &rc);
    EXPECT_EQ(who.type, CMPI_string);
    EXPECT_EQ(text(who.value.string), "root");
    EXPECT_EQ(CMGetContextEntryCount(copy.get(), &rc), 2u);
}

// Every kind of object: the clone outlives its original (ASan sees any shared
// storage), and changing the clone leaves the original alone.
TEST(NativeClone, EveryKindOutlivesItsOriginalAndIsIndependent) {
    CMPIStatus rc{};
    CMPIUint32 one = 1, two = 2;

    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", &rc));
    CMAddKey(op.get(), "Id", &one, CMPI_uint32);
    Ptr<CMPIObjectPath> op_copy(CMClone(op.get(), &rc));
    // The change is made on the clone while the original lives, then the original is dropped: the
    // first check shows that the two are independent, the second that the clone does not lean on
    // it.
    CMAddKey(op_copy.get(), "Id", &two, CMPI_uint32);
    EXPECT_EQ(CMGetKey(op.get(), "Id", &rc).value.uint32, 1u);
    op.reset();
    EXPECT_EQ(CMGetKey(op_copy.get(), "Id", &rc).value.uint32, 2u);
    EXPECT_EQ(text(CMGetClassName(op_copy.get(), &rc)), "C");

    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op_copy.get(), &rc));
    CMSetProperty(inst.get(), "Name", "a", CMPI_chars);
    Ptr<CMPIInstance> inst_copy(CMClone(inst.get(), &rc));
    CMSetProperty(inst_copy.get(), "Name", "b", CMPI_chars);
    EXPECT_EQ(text(CMGetProperty(inst.get(), "Name", &rc).value.string), "a");
    inst.reset();
    EXPECT_EQ(text(CMGetProperty(inst_copy.get(), "Name", &rc).value.string), "b");
    // Id came in as a key of the path, and the mark that it is a key survives the cloning of the
    // instance.
    EXPECT_TRUE(CMIsKeyValue(CMGetProperty(inst_copy.get(), "Id", &rc)));

    Ptr<CMPIArgs> args(native_new_CMPIArgs(&rc));
    // Arguments can hold whole objects. The clone has to bring its own path along, as the one in
    // the original ends two lines below.
    CMAddArg(args.get(), "Ref", &op_copy, CMPI_ref);
    Ptr<CMPIArgs> args_copy(CMClone(args.get(), &rc));
    args.reset();
    CMPIData ref = CMGetArg(args_copy.get(), "Ref", &rc);
    EXPECT_EQ(ref.type, CMPI_ref);
    EXPECT_EQ(CMGetKey(ref.value.ref, "Id", &rc).value.uint32, 2u);

    Ptr<CMPIArray> arr(native_new_CMPIArray(1, CMPI_instance, &rc));
    CMPIValue v{};
    // The array copies the instance it is given, so array and instance can both be dropped before
    // the element of the cloned array is read.
    v.inst = inst_copy.get();
    CMSetArrayElementAt(arr.get(), 0, &v, CMPI_instance);
    Ptr<CMPIArray> arr_copy(CMClone(arr.get(), &rc));
    arr.reset();
    inst_copy.reset();
    CMPIData elem = CMGetArrayElementAt(arr_copy.get(), 0, &rc);
    EXPECT_EQ(text(CMGetProperty(elem.value.inst, "Name", &rc).value.string), "b");

    // 90000000 microseconds, an interval of 90 seconds; the flag that it is an interval has to be
    // cloned with the count.
    Ptr<CMPIDateTime> dt(native_new_CMPIDateTime_fromBinary(90000000ull, 1, &rc));
    Ptr<CMPIDateTime> dt_copy(CMClone(dt.get(), &rc));
    dt.reset();
    EXPECT_EQ(CMGetBinaryFormat(dt_copy.get(), &rc), 90000000ull);
    EXPECT_TRUE(CMIsInterval(dt_copy.get(), &rc));

    // The clone of an enumeration continues where the original stood, on its own.
    Ptr<CMPIEnumeration> en(native_new_CMPIEnumeration(arr_copy.release(), &rc));
    // The array clone was passed on with release(), as the enumeration owns its array from then
    // on. It has a single element, so one step brings the original to its end.
    CMPIEnumeration *raw = en.get();
    Ptr<CMPIEnumeration> en_copy(CMClone(raw, &rc));
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    CMGetNext(raw, &rc);
    EXPECT_FALSE(CMHasNext(raw, &rc));
    en.reset();
    EXPECT_TRUE(CMHasNext(en_copy.get(), &rc));
    EXPECT_EQ(CMGetNext(en_copy.get(), &rc).type, CMPI_instance);

    Ptr<CMPIResult> res(native_new_CMPIResult(&rc));
    CMReturnObjectPath(res.get(), op_copy.get());
    CMReturnDone(res.get());
    // The clone takes the entries and also the mark that the result is done.
    Ptr<CMPIResult> res_copy(CMClone(res.get(), &rc));
    res.reset();
    EXPECT_EQ(native_result_count(res_copy.get()), 1u);
    EXPECT_TRUE(native_result_done(res_copy.get()));
    EXPECT_EQ(CMGetKey(native_result_at(res_copy.get(), 0).value.ref, "Id", &rc).value.uint32, 2u);
}

// Value states are bits: a key set to NULL is both a key and null, and the
// path built from the instance keeps the key's last real value.
// A clone shares the properties until one side changes them: each change
// stays its own, and what the changed side handed out before stays valid
// after the other side is gone (ASan checks).
TEST(NativeClone, InstanceSharesPropertiesUntilAChange) {
    CMPIStatus rc{};
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, &rc));
    CMSetProperty(inst.get(), "Name", "first", CMPI_chars);
    CMPIUint32 n = 1;
    CMSetProperty(inst.get(), "N", &n, CMPI_uint32);
    Ptr<CMPIInstance> copy(CMClone(inst.get(), &rc));
    CMPIString *name = nullptr;
    // Value and name are fetched while the clone still shares the properties; the changes below
    // must leave them readable.
    const CMPIData before = CMGetPropertyAt(inst.get(), 0, &name, &rc);
    CMSetProperty(inst.get(), "Name", "second", CMPI_chars);
    CMSetProperty(inst.get(), "Added", "x", CMPI_chars);
    // Now the other holder of the old properties is gone, so inst itself has to keep them alive
    // for the value and name it handed out.
    copy.reset();
    EXPECT_EQ(text(before.value.string), "first");
    EXPECT_EQ(text(name), "Name");
    EXPECT_EQ(text(CMGetProperty(inst.get(), "name", &rc).value.string), "second");
    EXPECT_EQ(CMGetPropertyCount(inst.get(), &rc), 3u);

    // The other direction: this time the clone changes and the original has to stay at 1. N is
    // replaced and not added, so the count remains 3.
    Ptr<CMPIInstance> other(CMClone(inst.get(), &rc));
    n = 2;
    CMSetProperty(other.get(), "N", &n, CMPI_uint32);
    EXPECT_EQ(CMGetProperty(inst.get(), "N", &rc).value.uint32, 1u);
    EXPECT_EQ(CMGetProperty(other.get(), "N", &rc).value.uint32, 2u);
    EXPECT_EQ(CMGetPropertyCount(other.get(), &rc), 3u);
}

// What an instance handed out stays valid through several changes, each made
// while a clone shared the properties, after all the clones are gone.
TEST(NativeClone, HandedValuesOutliveChangesAfterSeveralClones) {
    CMPIStatus rc{};
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, &rc));
    CMSetProperty(inst.get(), "Kept", "kept", CMPI_chars);
    // Handed out before the first clone, and so the value that has to last through every later
    // change.
    const CMPIData kept = CMGetProperty(inst.get(), "Kept", &rc);
    std::vector<Ptr<CMPIInstance>> clones;
    for (int i = 0; i < 3; ++i) {
        // The clones stay in the vector, so in each round the setting below meets properties that
        // are shared anew and has to separate from them again.
        clones.emplace_back(CMClone(inst.get(), &rc));
        const std::string v = "v" + std::to_string(i);
        CMSetProperty(inst.get(), "Changed", v.c_str(), CMPI_chars);
    }
    clones.clear();
    EXPECT_EQ(text(kept.value.string), "kept");
    EXPECT_EQ(text(CMGetProperty(inst.get(), "Changed", &rc).value.string), "v2");
}

// Names and string values live in the instance's own storage: names handed
// out stay valid while the list grows, and a property replaced over and over
// keeps its latest value (also once replaced texts no longer go to that
// storage).
TEST(NativeInstance, HandedNamesOutliveGrowthAndReplacedValues) {
    CMPIStatus rc{};
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, &rc));
    // A long name on purpose, taken before the list grows: if growth moved the names, first would
    // point to the old place.
    CMSetProperty(inst.get(), "ALongPropertyNameOfTheFirstEntry", "v", CMPI_chars);
    CMPIString *first = nullptr;
    CMGetPropertyAt(inst.get(), 0, &first, &rc);
    CMRelease(first);  // the instance's own: a no-op
    for (int i = 0; i < 100; ++i) {
        const std::string name = "P" + std::to_string(i);
        // The lengths run from 0 to 39 and start over, so P0 has an empty value and P39 one of 39
        // characters, both of which are checked at the end.
        const std::string value(static_cast<std::size_t>(i % 40), 'x');
        ASSERT_EQ(CMSetProperty(inst.get(), name.c_str(), value.c_str(), CMPI_chars).rc,
                  CMPI_RC_OK);
    }
    std::string last;
    // Two properties replaced 500 times each, one from plain text and one from a string object,
    // since the two may be stored in different ways. Only the last value counts.
    for (int i = 0; i < 500; ++i) {
        last = "value number " + std::to_string(i);
        CMSetProperty(inst.get(), "Replaced", last.c_str(), CMPI_chars);
        CMPIString *s = native_new_CMPIString(last.c_str(), nullptr);
        CMSetProperty(inst.get(), "ReplacedString", &s, CMPI_string);
        CMRelease(s);
    }
    Ptr<CMPIString> no_text(native_new_CMPIString(nullptr, nullptr));
    // A string object without text, set twice so that the second setting replaces the first. It
    // counts as a good value whose text is missing, unlike a null pointer, which makes the
    // property itself null.
    CMPIString *no_text_ptr = no_text.get();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(CMSetProperty(inst.get(), "NoText", &no_text_ptr, CMPI_string).rc, CMPI_RC_OK);
    const CMPIData none = CMGetProperty(inst.get(), "NoText", &rc);
    EXPECT_EQ(none.state, CMPI_goodValue);
    EXPECT_TRUE(CMIsNullObject(none.value.string));
    EXPECT_EQ(text(first), "ALongPropertyNameOfTheFirstEntry");
    // The first property, P0 to P99, Replaced, ReplacedString and NoText: 1 + 100 + 3.
    EXPECT_EQ(CMGetPropertyCount(inst.get(), &rc), 104u);
    EXPECT_EQ(text(CMGetProperty(inst.get(), "REPLACED", &rc).value.string), last);
    EXPECT_EQ(text(CMGetProperty(inst.get(), "ReplacedString", &rc).value.string), last);
    EXPECT_EQ(std::string(text(CMGetProperty(inst.get(), "P39", &rc).value.string)),
              std::string(39, 'x'));
    Ptr<CMPIInstance> copy(CMClone(inst.get(), &rc));
    inst.reset();
    EXPECT_EQ(text(CMGetProperty(copy.get(), "Replaced", &rc).value.string), last);
    EXPECT_EQ(text(CMGetProperty(copy.get(), "P0", &rc).value.string), "");
}

// Origins belong to their property: through replacement, the list's growth
// and clones; an empty origin counts as none.
TEST(NativeInstance, OriginsStayWithTheirProperty) {
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, nullptr));
    for (int i = 0; i < 20; ++i) {
        const std::string name = "P" + std::to_string(i);
        // Three of twenty properties get an origin argument, one of them empty. They lie apart, so
        // an origin that slipped to a neighbour while the list grew would be noticed.
        const char *origin = i == 3 ? "X_A" : i == 5 ? "" : i == 17 ? "X_B" : nullptr;
        ASSERT_EQ(CMSetPropertyWithOrigin(inst.get(), name.c_str(), "v", CMPI_chars, origin).rc,
                  CMPI_RC_OK);
    }
    // Replaced without an origin and in another spelling: the value changes, X_A stays. The next
    // line names a new origin, and that one takes the place of X_B.
    CMSetProperty(inst.get(), "p3", "w", CMPI_chars);
    CMSetPropertyWithOrigin(inst.get(), "P17", "w", CMPI_chars, "X_C");
    Ptr<CMPIInstance> copy(CMClone(inst.get(), nullptr));
    // Comes after the clone was made, so the clone must still say X_C.
    CMSetPropertyWithOrigin(inst.get(), "P17", "w", CMPI_chars, "X_D");
    inst.reset();
    const struct {
        const char *name;
        const char *origin;
    } cases[] = {{"P0", nullptr}, {"P3", "X_A"},    {"P5", nullptr},
                 {"P17", "X_C"},  {"P19", nullptr}, {"Missing", nullptr}};
    for (const auto &c : cases) {
        const char *got = native_instance_property_origin(copy.get(), c.name);
        // A missing origin is turned into a word, so that both sides are strings and a null
        // pointer is not compared as text.
        EXPECT_EQ(got ? std::string(got) : "<none>", c.origin ? c.origin : "<none>") << c.name;
    }
}

// A char16 key of 0 ends a path's text early: every copy of that text ends
// there too.
TEST(NativeObjectPath, TextEndsAtANulOfAKey) {
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", nullptr));
    CMPIChar16 nul = 0;
    CMAddKey(op.get(), "K", &nul, CMPI_char16);
    CMPIString *s = CMObjectPathToString(op.get(), nullptr);
    // The zero character follows the opening quote, so that quote is the last character and the
    // closing one is lost.
    EXPECT_EQ(text(s), "ns:C.K=\"");
    Ptr<CMPIString> copy(CMClone(s, nullptr));
    EXPECT_EQ(text(copy.get()), "ns:C.K=\"");
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, nullptr));
    // Storing the string as a property is a third way to copy it, and it has to stop at the same
    // place as the clone.
    CMSetProperty(inst.get(), "Path", &s, CMPI_string);
    EXPECT_EQ(text(CMGetProperty(inst.get(), "Path", nullptr).value.string), "ns:C.K=\"");
}

TEST(NativeValues, KeyAndNullStatesCombine) {
    CMPIStatus rc{};
    CMPIUint32 id = 9;
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", &rc));
    CMAddKey(op.get(), "Id", &id, CMPI_uint32);
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), &rc));
    // A null for a key property is accepted. The property keeps its type and its mark as a key, so
    // both bits are set in the state below.
    ASSERT_EQ(CMSetProperty(inst.get(), "Id", nullptr, CMPI_uint32).rc, CMPI_RC_OK);
    CMPIData d = CMGetProperty(inst.get(), "Id", &rc);
    EXPECT_EQ(d.state, CMPI_keyValue | CMPI_nullValue);
    EXPECT_EQ(d.type, CMPI_uint32);
    EXPECT_NE(CMIsKeyValue(d), 0);
    EXPECT_NE(CMIsNullValue(d), 0);
    // The path falls back to 9, the value the key had before, because a null cannot identify an
    // instance.
    CMPIData key = CMGetKey(CMGetObjectPath(inst.get(), &rc), "Id", &rc);
    EXPECT_EQ(key.value.uint32, 9u);
    EXPECT_NE(CMIsKeyValue(key), 0);
}

// release and clone through a table with no object answer INVALID_HANDLE
// instead of crashing.
TEST(NativeClone, NullObjectsGiveInvalidHandle) {
    CMPIStatus rc{};
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", &rc));
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, &rc));
    Ptr<CMPIContext> ctx(native_new_CMPIContext(&rc));
    Ptr<CMPIString> str(native_new_CMPIString("s", &rc));
    // The function is taken from the table of a living object, but the object passed to it is
    // null, as happens when a caller kept just the table.
    EXPECT_EQ(op->ft->release(nullptr).rc, CMPI_RC_ERR_INVALID_HANDLE);
    EXPECT_EQ(inst->ft->release(nullptr).rc, CMPI_RC_ERR_INVALID_HANDLE);
    EXPECT_EQ(ctx->ft->release(nullptr).rc, CMPI_RC_ERR_INVALID_HANDLE);
    EXPECT_EQ(str->ft->release(nullptr).rc, CMPI_RC_ERR_INVALID_HANDLE);
    EXPECT_EQ(ctx->ft->clone(nullptr, &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_HANDLE);
    EXPECT_EQ(inst->ft->clone(nullptr, &rc), nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_HANDLE);
}

TEST(NativeText, ValuesHaveTheirTextForms) {
    struct Case {
        CMPIType type;
        CMPIValue value;
        const char *expected;
    };
    // Builds a value with one member set and the rest zero, so that a row in the table can fill
    // the member that goes with its type.
    auto v = [](auto set) {
        CMPIValue x{};
        set(x);
        return x;
    };
    // The limits show that no digit is lost: the smallest 64-bit number is written as a
    // subtraction because its positive part does not fit the signed type. The real 0.1f gives the
    // short "0.1" and not its longer exact form, and the character 0xE9 becomes two bytes of
    // UTF-8.
    const Case cases[] = {
        {CMPI_boolean, v([](CMPIValue &x) { x.boolean = 1; }), "true"},
        {CMPI_sint8, v([](CMPIValue &x) { x.sint8 = -128; }), "-128"},
        {CMPI_uint64, v([](CMPIValue &x) { x.uint64 = 18446744073709551615ULL; }),
         "18446744073709551615"},
        {CMPI_sint64, v([](CMPIValue &x) { x.sint64 = -9223372036854775807LL - 1; }),
         "-9223372036854775808"},
        {CMPI_real32, v([](CMPIValue &x) { x.real32 = 0.1f; }), "0.1"},
        {CMPI_real64, v([](CMPIValue &x) { x.real64 = 1e300; }), "1e+300"},
        {CMPI_char16, v([](CMPIValue &x) { x.char16 = 0xE9; }), "\xC3\xA9"},
        {CMPI_chars, v([](CMPIValue &x) { x.chars = const_cast<char *>("plain"); }), "plain"},
    };
    for (const Case &c : cases) {
        char *t = native_value_to_chars(c.type, &c.value);
        ASSERT_NE(t, nullptr) << c.expected;
        EXPECT_STREQ(t, c.expected);
        // The text belongs to the caller and comes from malloc, so it goes back with free and not
        // with delete.
        std::free(t);
    }
    CMPIValue none{};
    // An object such as an instance has no text form and gives null.
    EXPECT_EQ(native_value_to_chars(CMPI_instance, &none), nullptr);
}

TEST(NativeThreads, DistinctObjectsOnDistinctThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", nullptr));
                // Thread 0 uses 0 to 199, thread 1 uses 1000 to 1199 and so on. The ranges do not
                // meet, so a value that came from another thread could not pass unnoticed.
                CMPISint32 n = t * 1000 + i;
                CMAddKey(op.get(), "N", &n, CMPI_sint32);
                Ptr<CMPIInstance> inst(native_new_CMPIInstance(op.get(), nullptr));
                Ptr<CMPIInstance> copy(CMClone(inst.get(), nullptr));
                // On failure the ASSERT returns from the lambda and so ends just this thread's
                // loop.
                ASSERT_EQ(CMGetProperty(copy.get(), "N", nullptr).value.sint32, n);
            }
        });
    for (auto &th : threads) th.join();
}

// Clones share their path data; used on distinct threads at once they hand
// out key names and texts (ThreadSanitizer checks), a date-time key's too.
TEST(NativeThreads, ClonesOfOnePathOnDistinctThreads) {
    Ptr<CMPIObjectPath> op(native_new_CMPIObjectPath("ns", "C", nullptr));
    CMAddKey(op.get(), "Name", "a", CMPI_chars);
    Ptr<CMPIDateTime> when(native_new_CMPIDateTime_fromChars("20240229123456.789012+060", nullptr));
    // A date-time key is an object with a text form of its own, so the string form of the path has
    // to go through it while the clones share it.
    CMAddKey(op.get(), "When", &when, CMPI_dateTime);
    std::vector<Ptr<CMPIObjectPath>> clones;
    std::vector<Ptr<CMPIInstance>> instances;
    for (int t = 0; t < 4; ++t) {
        // All clones and instances are made here, before a thread starts. Afterwards each thread
        // uses only its own, and what they have in common is the data behind them.
        clones.emplace_back(CMClone(op.get(), nullptr));
        instances.emplace_back(native_new_CMPIInstance(op.get(), nullptr));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CMPIObjectPath *mine = clones[static_cast<std::size_t>(t)].get();
            CMPIInstance *inst = instances[static_cast<std::size_t>(t)].get();
            for (int i = 0; i < 50; ++i) {
                CMPIString *name = nullptr;
                CMGetKeyAt(mine, 0, &name, nullptr);
                EXPECT_EQ(text(name), "Name");
                // Only the first 13 characters are compared, the part up to the end of the Name
                // key; the When key follows it.
                EXPECT_EQ(text(CMObjectPathToString(mine, nullptr)).substr(0, 13),
                          "ns:C.Name=\"a\"");
                // The path an instance hands out shares data as well, so this adds a second way to
                // the same key names, this time to key number 1.
                CMPIObjectPath *handed = CMGetObjectPath(inst, nullptr);
                CMGetKeyAt(handed, 1, &name, nullptr);
                EXPECT_EQ(text(name), "When");
            }
        });
    // The threads use vectors of this function by reference, so they must be finished before it
    // returns; a thread that was not joined would also end the program.
    for (auto &th : threads) th.join();
}

// Clones of one instance share its properties; used on distinct threads at
// once they hand out names and values (ThreadSanitizer checks), and a change
// on one thread stays its own.
TEST(NativeThreads, ClonesOfOneInstanceOnDistinctThreads) {
    Ptr<CMPIInstance> inst(native_new_CMPIInstance(nullptr, nullptr));
    CMSetProperty(inst.get(), "Name", "a", CMPI_chars);
    CMPIUint32 n = 7;
    CMSetProperty(inst.get(), "N", &n, CMPI_uint32);
    Ptr<CMPIDateTime> when(native_new_CMPIDateTime_fromChars("20240229123456.789012+060", nullptr));
    CMSetProperty(inst.get(), "When", &when, CMPI_dateTime);
    std::vector<Ptr<CMPIInstance>> clones;
    // The original shares its properties with the four clones too, which makes it the witness for
    // the last check.
    for (int t = 0; t < 4; ++t) clones.emplace_back(CMClone(inst.get(), nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            CMPIInstance *mine = clones[static_cast<std::size_t>(t)].get();
            for (int i = 0; i < 50; ++i) {
                CMPIString *name = nullptr;
                EXPECT_EQ(text(CMGetPropertyAt(mine, 0, &name, nullptr).value.string), "a");
                EXPECT_EQ(text(name), "Name");
                const char *view = nullptr;
                size_t len = 0;
                // The view reads the shared properties directly, next to the getters, so both ways
                // are exercised at the same time.
                EXPECT_EQ(native_instance_property_view(mine, 1, &view, &len).value.uint32, 7u);
                EXPECT_EQ(std::string(view, len), "N");
                CMPIDateTime *dt = CMGetProperty(mine, "When", nullptr).value.dateTime;
                EXPECT_EQ(text(CMGetStringFormat(dt, nullptr)), "20240229123456.789012+060");
            }
            // The marks are 0 to 3 and the shared value is 7, so a change that reached another
            // clone or the original would be seen.
            CMPIUint32 mark = static_cast<CMPIUint32>(t);
            CMSetProperty(mine, "N", &mark, CMPI_uint32);
            EXPECT_EQ(CMGetProperty(mine, "N", nullptr).value.uint32, mark);
        });
    for (auto &th : threads) th.join();
    // Read after the joins, when all four clones have changed their N: the original still has the
    // value it started with.
    EXPECT_EQ(CMGetProperty(inst.get(), "N", nullptr).value.uint32, 7u);
}

}  // namespace
