// The translation of host values into the XCU's namespace: every value kind,
// references inside references, arrays, embedded instances, null states and
// the reversed order of keys and properties. LeakSanitizer checks that what a
// translation makes and stores is released exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cim_text.h"
#include "xcuproxy/sfcc_util.h"
#include "xcuproxy/value_copy.h"

using namespace xcu::test;

// The array is defined in a C file, and C linkage lets this declaration match its unmangled name.
extern "C" const void *proxy_full_functions(size_t *count);

namespace {

// Most of the proof is done by the linker, which must resolve each name in the array; the loop
// covers the addresses, among them that of the data object table_sfcc.
TEST(PublicHeader, CompilesAsCAndEveryFunctionLinks) {
    size_t count = 0;
    // Gives the untyped pointer from the C side its element type back, so that it can be indexed.
    const void *const *all = static_cast<const void *const *>(proxy_full_functions(&count));
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(all[i], nullptr) << i;
    }
}

// Objects the test made, released at its end.
class Keep {
   public:
    // Releases in the order of making, also when a failed ASSERT leaves the test early.
    ~Keep() {
        for (auto &release : releases_) {
            release();
        }
    }
    // Takes over an object and returns it, so a call can wrap the making of an object inside
    // another expression. It fits any CMPI type with a release function in its ft table. The
    // object must not be null, must be given only once and must not be released by the test
    // itself.
    template <typename T>
    T *operator()(T *object) {
        releases_.push_back([object] { object->ft->release(object); });
        return object;
    }

   private:
    // Functions and not pointers, because the kept objects have different types.
    std::vector<std::function<void()>> releases_;
};

// The caller must set the member of value that belongs to type; nothing checks that the two agree.
CMPIData data(CMPIType type, CMPIValue value, CMPIValueState state = CMPI_goodValue) {
    CMPIData d{};
    d.type = type;
    d.state = state;
    d.value = value;
    return d;
}

// Does not take over the path; whoever made it still releases it.
CMPIData ref_data(CMPIObjectPath *op) {
    CMPIValue v{};
    v.ref = op;
    return data(CMPI_ref, v);
}

CMPIData datetime_data(CMPIDateTime *dt) {
    CMPIValue v{};
    v.dateTime = dt;
    return data(CMPI_dateTime, v);
}

TEST(PathTranslation, XcuNamespaceSameClassKeysReversedAndNullKeysLeftOut) {
    Keep keep;
    CMPIObjectPath *host = keep(make_path("zav/xcu1/cimv2", "ZAV_Foo", {{"Name", "a"}}));
    // Has a type but no value. It stands between the two real keys, so leaving it out must not
    // disturb their reversed order.
    CMAddKey(host, "Gone", nullptr, CMPI_string);
    CMAddKey(host, "Type", "b", CMPI_chars);
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIObjectPath *out = nullptr;
    util_new_objpath_from_old(&out, host, &rc);
    ASSERT_NE(out, nullptr);
    // Kept only after the null check, since Keep would call through a null pointer at the end.
    keep(out);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(path_text(out), "root/cimv2:ZAV_Foo.Type=\"b\",Name=\"a\"");
    // The source keeps its namespace, its key order and its null key: the translation only reads
    // it.
    EXPECT_EQ(path_text(host), "zav/xcu1/cimv2:ZAV_Foo.Name=\"a\",Gone=null,Type=\"b\"");

    // out still points to the first result, so the null below must come from this call. Nothing is
    // lost, as Keep already holds that result.
    util_new_objpath_from_old(&out, nullptr, &rc);
    EXPECT_EQ(out, nullptr);
}

// Three levels: ZAV_Assoc refers to ZAV_Bar, which refers to ZAV_Sys. The middle one is in
// interop, so each level's namespace has to be translated by itself.
TEST(PathTranslation, ReferenceKeysAreRebuiltAtEveryDepth) {
    Keep keep;
    CMPIObjectPath *system = keep(make_path("zav/xcu0/cimv2", "ZAV_Sys", {{"Name", "n"}}));
    CMPIObjectPath *bar = keep(make_path("zav/xcu0/interop", "ZAV_Bar", {{"Id", "x"}}));
    // For a reference the value argument is the address of the pointer, not the pointer itself.
    CMAddKey(bar, "Owner", &system, CMPI_ref);
    CMPIObjectPath *assoc = keep(newCMPIObjectPath("zav/xcu0/cimv2", "ZAV_Assoc", nullptr));
    CMAddKey(assoc, "Dep", &bar, CMPI_ref);

    CMPIData src = ref_data(assoc);
    CMPIData dst{};
    util_sfcc_single_data_copy(&src, &dst, nullptr);
    ASSERT_EQ(dst.type, CMPI_ref);
    ASSERT_NE(dst.value.ref, assoc);
    // Keys are reversed inside references as well: ZAV_Bar was given Id and then Owner, and comes
    // out with Owner first.
    EXPECT_EQ(
        value_text(dst),
        "{root/cimv2:ZAV_Assoc.Dep={root/interop:ZAV_Bar.Owner={root/cimv2:ZAV_Sys.Name=\"n\"},"
        "Id=\"x\"}}");
    // The copy belongs to the caller, who frees it through its value; the source paths stay with
    // Keep.
    xcu::proxy::release_value(dst);
}

TEST(ValueTranslation, EveryKind) {
    Keep keep;
    auto ref = [&](const char *ns) { return keep(make_path(ns, "ZAV_R", {{"Id", "r"}})); };
    auto array = [&](CMPIType element, std::vector<CMPIData> elements) {
        CMPIArray *a = keep(native_new_CMPIArray(elements.size(), element, nullptr));
        for (size_t i = 0; i < elements.size(); ++i) {
            // Null elements are not set at all: an unset element of a new array reads as null.
            if (!(elements[i].state & CMPI_nullValue)) {
                CMSetArrayElementAt(a, i, &elements[i].value, elements[i].type);
            }
        }
        CMPIValue v{};
        v.array = a;
        // The array is made with the bare element type, while the value that carries it needs the
        // CMPI_ARRAY bit as well.
        return data(element | CMPI_ARRAY, v);
    };
    auto string = [&](const char *s) {
        CMPIValue v{};
        v.string = keep(native_new_CMPIString(s, nullptr));
        return data(CMPI_string, v);
    };
    // usecs counts microseconds: 90061000001 is 90061 seconds and 1 microsecond, or 1 day, 1 hour,
    // 1 minute, 1 second and that last microsecond, so a loss of precision would show.
    auto datetime = [&](CMPIUint64 usecs, bool interval) {
        return datetime_data(
            keep(native_new_CMPIDateTime_fromBinary(usecs, interval ? 1 : 0, nullptr)));
    };
    CMPIValue v{};
    const CMPIData null_string = data(CMPI_string, v, CMPI_nullValue);
    const CMPIData null_ref = data(CMPI_ref, v, CMPI_nullValue);
    v.uint32 = 7;
    const CMPIData uint32 = data(CMPI_uint32, v);
    // Clears the union between uses, so no bytes of the previous member are left in the next
    // value.
    v = {};
    v.boolean = 1;
    // Carries the key state on purpose: a plain copy must bring the state along, not reset it to
    // good.
    const CMPIData boolean = data(CMPI_boolean, v, CMPI_keyValue);
    v = {};
    v.uint8 = 9;
    const CMPIData uint8 = data(CMPI_uint8, v);

    struct Case {
        const char *what;
        CMPIData src;
        const char *text;
    };
    // Of the references, only those in a zav/xcu namespace change theirs. An empty namespace and
    // root/other are kept, but the path is rebuilt all the same.
    const Case cases[] = {
        {"uint32", uint32, "7"},
        {"boolean key", boolean, "true"},
        {"string", string("s"), "\"s\""},
        {"null string", null_string, "null"},
        {"interval", datetime(90061000001ULL, true), "interval 90061000001"},
        {"point in time", datetime(1700000000000000ULL, false), "time 1700000000000000"},
        {"reference", ref_data(ref("zav/xcu3/interop")), "{root/interop:ZAV_R.Id=\"r\"}"},
        {"reference without namespace", ref_data(ref("")), "{:ZAV_R.Id=\"r\"}"},
        {"reference elsewhere", ref_data(ref("root/other")), "{root/other:ZAV_R.Id=\"r\"}"},
        {"null reference", null_ref, "null"},
        {"references",
         array(CMPI_ref, {ref_data(ref("zav/xcu1/cimv2")), ref_data(ref("zav/xcu1/interop"))}),
         "[{root/cimv2:ZAV_R.Id=\"r\"},{root/interop:ZAV_R.Id=\"r\"}]"},
        {"references with a null", array(CMPI_ref, {null_ref, ref_data(ref("zav/xcu1/cimv2"))}),
         "[null,{root/cimv2:ZAV_R.Id=\"r\"}]"},
        {"date-times", array(CMPI_dateTime, {datetime(5, true), datetime(6000000, false)}),
         "[interval 5,time 6000000]"},
        {"strings with a null", array(CMPI_string, {string("a"), null_string, string("b")}),
         "[\"a\",null,\"b\"]"},
        {"integers", array(CMPI_uint8, {uint8, uint8}), "[9,9]"},
        {"null array", data(CMPI_ref | CMPI_ARRAY, CMPIValue{}, CMPI_nullValue), "null"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the case is const and the function takes a plain pointer.
        CMPIData src = c.src;
        CMPIData dst{};
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        util_sfcc_data_copy(&src, &dst, &rc);
        EXPECT_EQ(rc.rc, CMPI_RC_OK);
        EXPECT_EQ(dst.type, src.type);
        EXPECT_EQ(value_text(dst), c.text);
        // The rule for who releases: references, date-times and arrays are made anew unless null.
        // Other values, strings included, are taken over as they are.
        const bool made =
            (src.type == CMPI_ref || src.type == CMPI_dateTime || (src.type & CMPI_ARRAY)) &&
            !(src.state & CMPI_nullValue);
        if (made) {
            // inst stands for whichever pointer the union holds; only the addresses are compared.
            EXPECT_NE(dst.value.inst, src.value.inst) << "a new object";
            xcu::proxy::release_value(dst);
        } else {
            EXPECT_EQ(dst.state, src.state);
            // The same bytes mean that a string in dst is still the source's own, so it must not
            // be released here.
            EXPECT_EQ(std::memcmp(&dst.value, &src.value, sizeof src.value), 0);
        }
    }
}

// Covers the same path twice, once as an instance translated directly and once as an instance
// embedded in a value.
TEST(InstanceTranslation, PropertiesReversedNullsLeftOutDeepOnesRebuilt) {
    Keep keep;
    // In interop while the outer instance is in cimv2, so the embedded instance can't simply
    // inherit the outer one's new namespace.
    CMPIObjectPath *inner_path = keep(newCMPIObjectPath("zav/xcu2/interop", "ZAV_In", nullptr));
    CMPIInstance *inner = keep(native_new_CMPIInstance(inner_path, nullptr));
    CMSetProperty(inner, "V", "v", CMPI_chars);
    CMPIObjectPath *link = keep(make_path("zav/xcu2/interop", "ZAV_Bar", {{"Id", "x"}}));

    CMPIInstance *host = keep(native_new_CMPIInstance(
        keep(make_path("zav/xcu2/cimv2", "ZAV_Thing", {{"Id", "t"}})), nullptr));
    CMPIValue v{};
    v.uint32 = 5;
    CMSetProperty(host, "Size", &v, CMPI_uint32);
    // A property with a type but no value, which must be missing from the result and not appear as
    // null.
    CMSetProperty(host, "Note", nullptr, CMPI_string);
    v.dateTime = keep(native_new_CMPIDateTime_fromBinary(5, 1, nullptr));
    CMSetProperty(host, "When", &v, CMPI_dateTime);
    CMSetProperty(host, "Link", &link, CMPI_ref);
    CMSetProperty(host, "Inner", &inner, CMPI_instance);

    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIInstance *out = nullptr;
    util_new_inst_from_old(&out, host, &rc);
    ASSERT_NE(out, nullptr);
    keep(out);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    // Size, When, Link and Inner were set in this order and come back reversed; the key Id from
    // the path stands before them.
    EXPECT_EQ(instance_text(out),
              "root/cimv2:ZAV_Thing Id=\"t\",Inner={root/interop:ZAV_In V=\"v\"},"
              "Link={root/interop:ZAV_Bar.Id=\"x\"},When=interval 5,Size=5");

    CMPIValue embedded{};
    embedded.inst = host;
    CMPIData src = data(CMPI_instance, embedded);
    CMPIData dst{};
    util_sfcc_single_data_copy(&src, &dst, nullptr);
    ASSERT_EQ(dst.type, CMPI_instance);
    // Compared with the direct translation, so both ways must agree in order, namespaces and
    // omitted nulls.
    EXPECT_EQ(instance_text(dst.value.inst), instance_text(out));
    // dst holds an instance of its own, separate from out, which Keep releases.
    xcu::proxy::release_value(dst);
}

}  // namespace
