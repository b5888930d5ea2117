// The operations of libxcuproxy against the simulated XCUs of four nodes
// (proxy_xcus.json): each request on zav/xcuN reaches node N's XCU in its own
// namespace, the XCU's errors come back with their codes, and requests that
// can't be routed or connected touch nothing of the caller's.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "cim_text.h"
#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcuproxy/sfcc_util.h"

using namespace xcu::test;

namespace {

// The parts of a request's answer that a test keeps, all released at its end.
struct Answer {
    // Set by the test from the return value of a request. The destructor hands it to
    // util_enum_end, so a test must not end it itself.
    CMCIClient *client = nullptr;
    // Filled through the request's out parameter; its elements stay usable only as long as this
    // Answer lives.
    CMPIEnumeration *enm = nullptr;
    // Starts as OK, and a message the request stores in it becomes the Answer's to release.
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    // Runs also when a failed ASSERT leaves the test early, so a failing test doesn't leave its
    // connection open. The message is released separately because util_enum_end knows nothing of
    // rc.
    ~Answer() {
        util_enum_end(client, enm);
        if (rc.msg != nullptr) {
            CMRelease(rc.msg);
        }
    }
    // Gives an empty text when the status has no message, so it can be streamed into any failure
    // output.
    std::string message() const { return rc.msg ? CMGetCharPtr(rc.msg) : ""; }
    // Each element's text, its namespace turned back into node n's.
    std::multiset<std::string> elements(int node) {
        // Order is not checked, but duplicates count: two associations of the same class must
        // appear twice.
        std::multiset<std::string> out;
        // Uses the enumeration up: a second call on the same Answer would find nothing, so a test
        // that needs the elements twice must keep the result.
        while (util_enum_has_next(enm)) {
            const CMPIData d = util_get_data_from_enum(enm);
            // Name requests deliver references and the others deliver instances; for an instance
            // the path has to be fetched first to get at its namespace.
            const CMPIObjectPath *op =
                d.type == CMPI_ref ? d.value.ref : CMGetObjectPath(d.value.inst, nullptr);
            // Zeroed, so a namespace that can't be rewritten would show up as an empty prefix and
            // not as stray bytes.
            char ns[XCU_PROXY_NAMESPACE_LEN] = {};
            // Direction 1 goes from the XCU's namespace to the host's: with node 3, root/cimv2
            // becomes zav/xcu3/cimv2. The element itself is not changed.
            util_change_namespce(CMGetCharPtr(CMGetNameSpace(op, nullptr)), ns, sizeof ns, 1, node);
            // Both namespaces end up in the text, the rewritten one first, as in "zav/xcu1/cimv2
            // root/cimv2:ZAV_HostedService..."; the second shows that the library handed the
            // element out in the XCU's namespace.
            out.insert(std::string(ns) + " " +
                       (d.type == CMPI_ref ? path_text(op) : instance_text(d.value.inst)));
        }
        return out;
    }
};

class Operations : public ::testing::Test {
   protected:
    // All four nodes get a row with a current time stamp, so zav/xcu0 to zav/xcu3 can be routed. A
    // test that needs a smaller map overwrites this one in its body.
    void SetUp() override {
        remove_file(XCU_PORT_FILE_PATH);
        write_map(std::time(nullptr), {node_row(0), node_row(1), node_row(2), node_row(3)});
    }
    // Runs after the test body, when the Answers declared there are already gone, so no request
    // path is released before the request it was used for has ended.
    void TearDown() override {
        for (CMPIObjectPath *op : made_) {
            CMRelease(op);
        }
    }
    // The fixture owns the returned path: a test may use it until it ends and must not release it.
    CMPIObjectPath *path(const char *ns, const char *cls,
                         std::initializer_list<std::pair<const char *, const char *>> keys = {}) {
        made_.push_back(make_path(ns, cls, keys));
        return made_.back();
    }
    // For node 2 this is zav/xcu2/cimv2 with Name "xcu2". The name differs per node, so an answer
    // from the wrong XCU can't pass for the right one.
    CMPIObjectPath *controller(int node) {
        const std::string ns = "zav/xcu" + std::to_string(node) + "/cimv2";
        const std::string name = "xcu" + std::to_string(node);
        return path(ns.c_str(), "ZAV_ManagementController",
                    {{"CreationClassName", "ZAV_ManagementController"}, {"Name", name.c_str()}});
    }

   private:
    std::vector<CMPIObjectPath *> made_;
};

TEST_F(Operations, EnumerationsOfEachNodeComeFromItsXcuWithoutKeysInTheXcuNamespace) {
    // Node 2 is left to the interop request below and to the GetInstance test.
    for (int node : {0, 1, 3}) {
        SCOPED_TRACE(node);
        const std::string ns = "zav/xcu" + std::to_string(node) + "/cimv2";
        const std::string name = "\"xcu" + std::to_string(node) + "\"";
        // The request path's keys are not part of an enumeration; the XCU adds the keys to the
        // listed properties.
        CMPIObjectPath *op = controller(node);
        // Declared inside the loop, so each node's connections are closed before the next node's
        // turn.
        Answer names;
        names.client = util_enum_instance_name_begin(op, &names.enm, &names.rc);
        ASSERT_NE(names.client, nullptr);
        ASSERT_EQ(names.rc.rc, CMPI_RC_OK) << names.message();
        // The whole multiset is compared, so a second controller, for instance one of another
        // node, would fail the test too.
        EXPECT_EQ(names.elements(node),
                  std::multiset<std::string>{
                      ns + " root/cimv2:ZAV_ManagementController.CreationClassName=" +
                      "\"ZAV_ManagementController\",Name=" + name});

        // A writable array, because the property list takes non-const char pointers; the null
        // after it ends the list.
        char name_only[] = "Name";
        char *properties[] = {name_only, nullptr};
        Answer instances;
        instances.client =
            util_enum_instance_begin(op, 0, properties, &instances.enm, &instances.rc);
        ASSERT_EQ(instances.rc.rc, CMPI_RC_OK) << instances.message();
        EXPECT_EQ(instances.elements(node),
                  std::multiset<std::string>{
                      ns + " root/cimv2:ZAV_ManagementController CreationClassName=" +
                      "\"ZAV_ManagementController\",Name=" + name});
    }
    Answer interop;
    // The interop namespace keeps its last part on the way: zav/xcu2/interop is asked as
    // root/interop, not as root/cimv2.
    interop.client = util_enum_instance_name_begin(path("zav/xcu2/interop", "CIM_Namespace"),
                                                   &interop.enm, &interop.rc);
    ASSERT_EQ(interop.rc.rc, CMPI_RC_OK) << interop.message();
    for (const std::string &e : interop.elements(2)) {
        // rfind from position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(e.rfind("zav/xcu2/interop root/interop:", 0), 0u) << e;
    }
}

TEST_F(Operations, GetInstanceSendsEveryKeyButTheNullOnes) {
    CMPIObjectPath *op = controller(2);
    // A key with a type but no value. The request must still find the controller, which the two
    // real keys identify.
    CMAddKey(op, "Unset", nullptr, CMPI_string);
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    CMPIInstance *inst = nullptr;
    CMCIClient *client = util_get_instance_begin(op, 0, nullptr, &inst, &rc);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(rc.rc, CMPI_RC_OK);
    ASSERT_NE(inst, nullptr);
    // The address belongs to node 2, so the instance was read from that node's own XCU.
    const CMPIData address = CMGetProperty(inst, "InBandAddress", nullptr);
    EXPECT_EQ(value_text(address), "\"169.254.97.118\"");
    util_instance_end(client, inst);

    // The namespace routes and connects as before; only the Name matches nothing, so the error has
    // to come from the XCU and not from the routing.
    CMPIObjectPath *missing =
        path("zav/xcu2/cimv2", "ZAV_ManagementController",
             {{"CreationClassName", "ZAV_ManagementController"}, {"Name", "xcu7"}});
    // The first instance was released by util_instance_end, so the old pointer must go; it also
    // lets the null check below mean something.
    inst = nullptr;
    client = util_get_instance_begin(missing, 0, nullptr, &inst, &rc);
    ASSERT_NE(client, nullptr) << "the connection comes back with the XCU's error";
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(inst, nullptr);
    if (rc.msg != nullptr) {
        CMRelease(rc.msg);
    }
    // inst is null here, and only the connection is left to close.
    util_instance_end(client, inst);
}

TEST_F(Operations, AssociationsAndQueriesOfANode) {
    struct Case {
        const char *what;
        std::multiset<std::string> classes;
    };
    // Cuts each text after the class name. The search starts at the colon, because a blank already
    // stands between the two namespaces; from there a dot ends the class of a path and a blank
    // that of an instance. "zav/xcu1/cimv2 root/cimv2:ZAV_HostedService.Antecedent=..." becomes
    // "zav/xcu1/cimv2 root/cimv2:ZAV_HostedService".
    auto classes_of = [](Answer &a, int node) {
        std::multiset<std::string> out;
        for (const std::string &e : a.elements(node)) {
            out.insert(e.substr(0, e.find_first_of(". ", e.find(':'))));
        }
        return out;
    };
    const std::string service = "zav/xcu1/cimv2 root/cimv2:ZAV_SoftwareInstallationService";
    const std::string transfer = "zav/xcu1/cimv2 root/cimv2:ZAV_FileTransferService";
    const std::string hosted = "zav/xcu1/cimv2 root/cimv2:ZAV_HostedService";
    CMPIObjectPath *op = controller(1);
    {
        // Each request has a block of its own, so its connection is closed before the next one is
        // opened.
        Answer a;
        a.client = util_associator_begin(op, 0, "ZAV_HostedService", nullptr, nullptr, nullptr,
                                         nullptr, &a.enm, &a.rc);
        ASSERT_EQ(a.rc.rc, CMPI_RC_OK) << a.message();
        EXPECT_EQ(classes_of(a, 1), (std::multiset<std::string>{service, transfer}));
    }
    {
        Answer a;
        // The same association as above, narrowed by the result class to one of the two services.
        a.client = util_associator_name_begin(op, "ZAV_HostedService", "ZAV_FileTransferService",
                                              nullptr, nullptr, &a.enm, &a.rc);
        ASSERT_EQ(a.rc.rc, CMPI_RC_OK) << a.message();
        EXPECT_EQ(classes_of(a, 1), (std::multiset<std::string>{transfer}));
    }
    {
        Answer a;
        a.client =
            util_reference_begin(op, 0, "ZAV_HostedService", "Antecedent", nullptr, &a.enm, &a.rc);
        ASSERT_EQ(a.rc.rc, CMPI_RC_OK) << a.message();
        // One association per service. Both texts are equal once cut, which is why the multiset
        // must hold the class twice.
        EXPECT_EQ(classes_of(a, 1), (std::multiset<std::string>{hosted, hosted}));
    }
    {
        Answer a;
        a.client = util_reference_name_begin(op, "ZAV_HostedService", "Dependent", &a.enm, &a.rc);
        ASSERT_EQ(a.rc.rc, CMPI_RC_OK) << a.message();
        // No match is an empty enumeration with status OK, not an error.
        EXPECT_TRUE(classes_of(a, 1).empty()) << "the controller is no Dependent";
    }
    {
        Answer a;
        // The path gives the node and the namespace; the query text alone selects the instance.
        a.client = util_exec_query(path("zav/xcu1/cimv2", "ZAV_SoftwareIdentity"),
                                   "SELECT VersionString FROM ZAV_SoftwareIdentity WHERE "
                                   "InstanceID = 'ZAV:fw:uefi'",
                                   "WQL", &a.enm, &a.rc);
        ASSERT_EQ(a.rc.rc, CMPI_RC_OK) << a.message();
        // Kept in a variable because elements() can read the enumeration only once.
        const auto found = a.elements(1);
        ASSERT_EQ(found.size(), 1u);
        // Searched for and not compared whole, since the XCU may add the keys to the selected
        // properties.
        EXPECT_NE(found.begin()->find("VersionString=\"ZAVE05B-2.10\""), std::string::npos)
            << *found.begin();
    }
}

TEST_F(Operations, XcuErrorsOfWritesAndMethodsReachTheCaller) {
    CMPIObjectPath *op = controller(0);
    CMPIInstance *inst = native_new_CMPIInstance(op, nullptr);
    CMSetProperty(inst, "ElementName", "renamed", CMPI_chars);

    CMPIStatus rc{CMPI_RC_OK, nullptr};
    // Starts as a valid pointer so that the null expected below must have been written by the
    // call.
    CMPIObjectPath *created = op;
    CMCIClient *client = util_create_instance(op, inst, &created, &rc);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(created, nullptr);
    if (rc.msg != nullptr) {
        CMRelease(rc.msg);
    }
    // created is null after the failed call, so this only ends the connection.
    util_objpath_end(client, created);

    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "modify" : "delete");
        // A fresh status for each step, so the error of modify can't be taken for that of delete.
        CMPIStatus st{CMPI_RC_OK, nullptr};
        if (step == 0) {
            util_modify_instance(op, inst, 0, nullptr, &st);
        } else {
            util_delete_instance(op, &st);
        }
        EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_SUPPORTED);
        if (st.msg != nullptr) {
            CMRelease(st.msg);
        }
    }

    CMPIArgs *in = native_new_CMPIArgs(nullptr);
    CMAddArg(in, "URI", "tftp://host/fw.bin", CMPI_chars);
    // An argument without a value: the call must get past it and still reach the XCU's method.
    CMAddArg(in, "Target", nullptr, CMPI_ref);
    CMPIArgs *out = nullptr;
    CMPIData result{};
    // Set back to OK, since rc still holds the error of the create request and a pointer to its
    // released message.
    rc = CMPIStatus{CMPI_RC_OK, nullptr};
    CMPIObjectPath *svc = path("zav/xcu0/cimv2", "ZAV_SoftwareInstallationService",
                               {{"SystemCreationClassName", "ZAV_ManagementController"},
                                {"SystemName", "xcu0"},
                                {"CreationClassName", "ZAV_SoftwareInstallationService"},
                                {"Name", "ZAV:SoftwareInstallationService"}});
    client = util_invoke_method(svc, "InstallFromURI", in, &out, &result, &rc);
    ASSERT_NE(client, nullptr);
    // A different code from the NOT_SUPPORTED of the writes above, so the method itself was
    // reached.
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_INVALID_PARAMETER)
        << "the XCU's code: the package is no file it can read";
    EXPECT_NE(rc.msg, nullptr);
    EXPECT_NE(out, nullptr) << "the output list is handed out before the call";
    if (rc.msg != nullptr) {
        CMRelease(rc.msg);
    }
    // The output list is released even though the call failed, and separately from the connection.
    util_release_arg(out);
    util_release_client(client);
    CMRelease(in);
    CMRelease(inst);
}

TEST_F(Operations, RequestsWithoutANodeOrAnXcuTouchNothingOfTheCaller) {
    // No connection can be opened for node 1's row: its device names no node.
    Row gone = node_row(1);
    // The row itself is valid, so routing succeeds and only the opening of the connection fails.
    gone.dev_path = "/dev/ipmi9";
    write_map(std::time(nullptr), {node_row(0), gone});
    CMPIEnumeration *const sentinel = reinterpret_cast<CMPIEnumeration *>(0x1);
    // Four ways to fail: the first two namespaces name no node, xcu2 is a node without a row in
    // this map, and xcu1 has a row but can't be connected.
    for (const char *ns : {"root/cimv2", "zav/cimv2", "zav/xcu2/cimv2", "zav/xcu1/cimv2"}) {
        SCOPED_TRACE(ns);
        CMPIObjectPath *op = path(ns, "ZAV_ManagementController", {{"Name", "xcu1"}});
        CMPIEnumeration *enm = sentinel;
        // Neither OK nor a likely result of the call, so any write to the status shows.
        CMPIStatus rc{CMPI_RC_ERR_ACCESS_DENIED, nullptr};
        EXPECT_EQ(util_enum_instance_begin(op, 0, nullptr, &enm, &rc), nullptr);
        EXPECT_EQ(enm, sentinel);
        EXPECT_EQ(rc.rc, CMPI_RC_ERR_ACCESS_DENIED);
        CMPIStatus st{CMPI_RC_ERR_ACCESS_DENIED, nullptr};
        util_delete_instance(op, &st);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_ACCESS_DENIED);
    }
    // With no path there is nothing to route, and the call returns before it needs the two null
    // out pointers.
    EXPECT_EQ(util_enum_instance_name_begin(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
