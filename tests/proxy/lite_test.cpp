// libxcuproxylite against the simulated XCUs of proxy_xcus.json: the software
// inventory of the XCU whose parameters the caller gives, whatever namespace
// and class its request path names; and its copy, which rebuilds only
// date-times.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "cim_text.h"
#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcuproxy/sfcc_file.h"

using namespace xcu::test;

// Defined in a C file, so it needs C linkage here; with C++ linkage the linker would look for a
// mangled name.
extern "C" const void *proxy_lite_functions(size_t *count);

namespace {

// A function that the header declares but the library doesn't export already fails at link time;
// the loop then checks that the resolved addresses are not null.
TEST(PublicHeader, CompilesAsCAndEveryFunctionLinks) {
    size_t count = 0;
    // The C side returns its array as an untyped pointer, so the element type has to be restored
    // before indexing.
    const void *const *all = static_cast<const void *const *>(proxy_lite_functions(&count));
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(all[i], nullptr) << i;
    }
}

// What the lite calls take in place of a routed namespace: the caller picks the XCU by these three
// strings, and no node number is involved.
struct Xcu {
    const char *addr, *host, *ipmi;
};
// The same three values that routing gives for zav/xcu1 in the full library's tests.
constexpr Xcu kNode1{"169.254.96.118", "169.254.96.120", "/dev/ipmi1"};
constexpr Xcu kNode2{"169.254.97.118", "169.254.97.120", "/dev/ipmi2"};

class Inventory : public ::testing::Test {
   protected:
    // Drops a port file left by an earlier test and writes the map with the current time, since a
    // map with an old stamp counts as stale.
    void SetUp() override {
        remove_file(XCU_PORT_FILE_PATH);
        write_map(std::time(nullptr), {node_row(0), node_row(1), node_row(2), node_row(3)});
    }
};

// The path names class ZAV_Firmware, yet the answer is a software identity: of the request path
// only the key InstanceID selects the instance.
TEST_F(Inventory, GetInstanceAsksForTheSoftwareIdentityWithTheRequestKeys) {
    CMPIObjectPath *op = make_path("zav/xcu1/cimv2", "ZAV_Firmware", {{"InstanceID", "SI:bios"}});
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIInstance *inst = nullptr;
    CMCIClient *client =
        util_get_instance_begin(kNode1.addr, kNode1.host, kNode1.ipmi, op, 0, nullptr, &inst, &rc);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(rc.rc, CMPI_RC_OK) << (rc.msg ? CMGetCharPtr(rc.msg) : "");
    ASSERT_NE(inst, nullptr);
    // value_text puts strings in quotes, so the quotes belong to the expected text.
    EXPECT_EQ(value_text(CMGetProperty(inst, "VersionString", nullptr)), "\"B-1.2\"");
    // Ends the connection and the instance together; the request path stays the test's own and is
    // released separately.
    util_instance_end(client, inst);
    CMRelease(op);
}

TEST_F(Inventory, EnumerationsListTheXcusSoftware) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIEnumeration *enm = nullptr;
    CMCIClient *client =
        util_enum_instance_name_begin(kNode2.addr, kNode2.host, kNode2.ipmi, &enm, &rc);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    // A set, because the order of the enumeration is not part of what is checked.
    std::set<std::string> names;
    while (CMHasNext(enm, nullptr)) {
        // The text is taken while the enumeration is still open; the reference belongs to it and
        // must not be used after util_enum_end.
        names.insert(path_text(CMGetNext(enm, nullptr).value.ref));
    }
    util_enum_end(client, enm);
    const std::string prefix = "root/cimv2:ZAV_SoftwareIdentity.InstanceID=\"ZAV:fw:";
    EXPECT_EQ(names, (std::set<std::string>{prefix + "xcu:primary\"", prefix + "xcu:backup\"",
                                            prefix + "uefi\"", prefix + "diagnostics\""}));

    // The property list is an array of non-const char pointers ended by a null, so the name needs
    // a writable array instead of a string literal.
    char version[] = "VersionString";
    char *properties[] = {version, nullptr};
    // client and enm are reused, which is fine only because util_enum_end has already finished
    // with their old values.
    client =
        util_enum_instance_begin(kNode2.addr, kNode2.host, kNode2.ipmi, 0, properties, &enm, &rc);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    // A multiset keeps equal versions apart, so an element listed twice would show as a
    // difference.
    std::multiset<std::string> versions;
    while (CMHasNext(enm, nullptr)) {
        const CMPIInstance *inst = CMGetNext(enm, nullptr).value.inst;
        versions.insert(value_text(CMGetProperty(inst, "VersionString", nullptr)));
    }
    util_enum_end(client, enm);
    EXPECT_EQ(versions, (std::multiset<std::string>{"\"ZAVX01A-1.00\"", "\"ZAVX01A-0.90\"",
                                                    "\"ZAVE05B-2.10\"", "\"ZAVD03C-1.04\""}));
}

TEST_F(Inventory, NoConnectionLeavesTheCallersOutAndStatus) {
    // A marker that is compared and never dereferenced; any write to the caller's pointer, even of
    // null, would change it.
    CMPIEnumeration *const sentinel = reinterpret_cast<CMPIEnumeration *>(0x1);
    CMPIEnumeration *enm = sentinel;
    // Starts as an error that the call has no reason to report, so a status overwritten with OK or
    // with a connection error would be noticed.
    CMPIStatus rc{CMPI_RC_ERR_ACCESS_DENIED, nullptr};
    EXPECT_EQ(util_enum_instance_name_begin(kNode1.addr, kNode1.host, "/dev/ipmi9", &enm, &rc),
              nullptr);
    EXPECT_EQ(enm, sentinel);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_ACCESS_DENIED);
}

// Needs no fixture: copying values uses neither the map nor an XCU.
TEST(InventoryCopy, OnlyDateTimesAreRebuilt) {
    CMPIObjectPath *ref = make_path("zav/xcu1/interop", "ZAV_R", {{"Id", "r"}});
    CMPIData src{};
    src.type = CMPI_ref;
    src.value.ref = ref;
    CMPIData dst{};
    util_sfcc_single_data_copy(&src, &dst, nullptr);
    // dst shares ref with the source, so it is not released here; ref is released once, at the end
    // of the test.
    EXPECT_EQ(dst.value.ref, ref) << "the same reference, its namespace kept";

    CMPIArray *refs = native_new_CMPIArray(1, CMPI_ref, nullptr);
    CMSetArrayElementAt(refs, 0, &ref, CMPI_ref);
    src.type = CMPI_refA;
    src.value.array = refs;
    util_sfcc_data_copy(&src, &dst, nullptr);
    // The array itself is new and must be released on its own, although the references in it keep
    // their zav/xcu1 namespace.
    ASSERT_NE(dst.value.array, refs);
    EXPECT_EQ(value_text(dst), "[{zav/xcu1/interop:ZAV_R.Id=\"r\"}]");
    CMRelease(dst.value.array);
    CMRelease(refs);

    // 42 microseconds; the second argument 1 makes it an interval and not a point in time.
    CMPIDateTime *dt = native_new_CMPIDateTime_fromBinary(42, 1, nullptr);
    src.type = CMPI_dateTime;
    src.value.dateTime = dt;
    util_sfcc_single_data_copy(&src, &dst, nullptr);
    ASSERT_NE(dst.value.dateTime, dt);
    EXPECT_EQ(value_text(dst), "interval 42");
    CMRelease(dst.value.dateTime);
    CMRelease(dt);

    // Added last so that the reversed key order shows: Id, Kind in the source becomes Kind, Id in
    // the target. Namespace and class are replaced as well, whatever the source path names.
    CMAddKey(ref, "Kind", "k", CMPI_chars);
    CMPIObjectPath *target = nullptr;
    util_new_objpath_from_old(&target, ref, nullptr);
    EXPECT_EQ(path_text(target), "root/cimv2:CIM_SoftwareIdentity.Kind=\"k\",Id=\"r\"");
    CMRelease(target);
    CMRelease(ref);
}

}  // namespace
