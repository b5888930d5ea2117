// The walk over node 0's namespaces and classes against a scripted XCU on
// 127.0.0.1:5988 in the simulated host: which namespaces and classes are
// fetched, in which order, and what the walk's status says.
#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/host_files.h"
#include "support/stage_tree.h"
#include "xcu/cmpi_util.h"
#include "xcu/strcopy.h"
#include "xcuschema/get_class_data.h"
#include "xcuschema/get_xcu_schema.h"

using namespace xcu::test;

namespace {

std::string response(const std::string &op, const std::string &content) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"" +
           op + "\"><IRETURNVALUE>" + content +
           "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

// The XCU's CIM server: namespaces, their class names, and the classes whose
// GetClass fails (HTTP 500) or answers without a class.
class ScriptedXcu {
   public:
    // Fill these lists before the walk starts: the server's threads read them under m_, which the
    // tests do not take.
    std::vector<std::string> namespaces;
    std::map<std::string, std::vector<std::string>> classes;
    // Matched by class name alone, so an entry applies in whichever namespace the class is asked
    // for.
    std::vector<std::string> failing, not_a_class;

    ScriptedXcu() {
        // The operation and namespace come from the request headers; only GetClass looks into the
        // body. answer() gets res.status by reference, and httplib sends 200 when it is left
        // alone.
        server_.Post("/cimom", [this](const httplib::Request &req, httplib::Response &res) {
            const std::string method = req.get_header_value("CIMMethod");
            const std::string object = req.get_header_value("CIMObject");
            // Handlers run on httplib's worker threads, and answer() both appends to calls_ and
            // may insert into classes.
            std::lock_guard<std::mutex> l(m_);
            res.set_content(answer(method, object, req.body, res.status),
                            "application/xml; charset=\"utf-8\"");
        });
        // Kept-alive connections would hold the server's end for seconds.
        server_.set_keep_alive_timeout(0);
        server_.bind_to_port("127.0.0.1", 5988);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The destructor relies on this wait: stop() acts only on a running server, so without it
        // join() could wait for a listener that nobody ended.
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~ScriptedXcu() {
        // Ends listen_after_bind(), which lets the join return before the members used by the
        // thread are destroyed.
        server_.stop();
        thread_.join();
    }
    // "EnumerateClassNames ns" and "GetClass ns class", in order.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }

   private:
    // Runs with m_ already held, so it must not call calls(), which locks the same non-recursive
    // mutex. EnumerateInstanceNames and unknown methods are answered but not recorded.
    std::string answer(const std::string &method, const std::string &ns, const std::string &body,
                       int &status) {
        if (method == "EnumerateInstanceNames") {
            std::string names;
            for (const std::string &n : namespaces) {
                names +=
                    "<INSTANCENAME CLASSNAME=\"CIM_Namespace\"><KEYBINDING NAME=\"Name\">"
                    "<KEYVALUE VALUETYPE=\"string\">" +
                    n + "</KEYVALUE></KEYBINDING></INSTANCENAME>";
            }
            return response(method, names);
        }
        if (method == "EnumerateClassNames") {
            calls_.push_back(method + " " + ns);
            std::string names;
            // A namespace without an entry gets an empty list here, and so a well-formed answer
            // without class names.
            for (const std::string &c : classes[ns]) {
                names += "<CLASSNAME NAME=\"" + c + "\"/>";
            }
            return response(method, names);
        }
        if (method == "GetClass") {
            std::smatch m;
            // Takes the class from the first CLASSNAME element: CLASSNAME NAME="CIM_Chassis" gives
            // CIM_Chassis. Without a match the name is empty.
            const std::regex name("CLASSNAME NAME=\"([^\"]+)\"");
            std::regex_search(body, m, name);
            const std::string c = m[1];
            // Recorded before the outcome is chosen, so classes that fail appear in calls() too.
            calls_.push_back(method + " " + ns + " " + c);
            if (std::find(failing.begin(), failing.end(), c) != failing.end()) {
                status = 500;
                return "";
            }
            // The transfer succeeds with 200 but the return value is empty, so the failure shows
            // up only when the class is converted.
            if (std::find(not_a_class.begin(), not_a_class.end(), c) != not_a_class.end()) {
                return response(method, "");
            }
            return response(method, "<CLASS NAME=\"" + c + "\"></CLASS>");
        }
        // The server checks of the connections.
        return response(method, "");
    }

    httplib::Server server_;
    std::thread thread_;
    mutable std::mutex m_;
    std::vector<std::string> calls_;
};

// googletest builds a new fixture for each test, so the server starts and stops with each one. The
// fixed port and the fixed paths in /tmp mean that two of these tests cannot run side by side on
// one host.
class Walk : public ::testing::Test {
   protected:
    void SetUp() override {
        // A leftover flag file would switch the walk to the reduced set, and a leftover /tmp/xpt
        // would make the symlink() of the link test fail.
        sh("rm -rf /tmp/xpt /tmp/CERT_FLAG");
        for (char *&text : texts) {
            // Zeroed, so texts[1], which is not filled below, reads as an empty string. The table
            // entry only points to these buffers; the fixture owns them and frees them in
            // TearDown.
            text = static_cast<char *>(std::calloc(XCU_TEXT_LEN, 1));
        }
        table.entries[0] = node_entry{0, 0, texts[0], texts[1], texts[2], texts[3]};
        xcu_strcopy(texts[0], XCU_TEXT_LEN, "/dev/ipmi0");
        xcu_strcopy(texts[2], XCU_TEXT_LEN, "127.0.0.1");
        xcu_strcopy(texts[3], XCU_TEXT_LEN, "127.0.0.1");
        xcu.namespaces = {"root/cimv2", "root/interop"};
        // Of these only ZAV_Foo and CIM_Chassis pass the filter. CIM_ComputerSystem is dropped
        // here but kept in root/interop, where CIM_ManagedElement is the one dropped.
        xcu.classes["root/cimv2"] = {"ZAV_Foo", "CIM_Chassis", "CIM_ComputerSystem",
                                     "CIM_SNMPService", "CIM_Service"};
        xcu.classes["root/interop"] = {"CIM_ComputerSystem", "CIM_ManagedElement",
                                       "CIM_RegisteredProfile"};
    }
    void TearDown() override {
        for (char *text : texts) {
            std::free(text);
        }
        if (status.msg != nullptr) {
            CMRelease(status.msg);
        }
        sh("rm -rf /tmp/xpt /tmp/CERT_FLAG");
    }
    ScriptedXcu xcu;
    char *texts[4] = {};
    node_table table{};
    CMPIStatus status{CMPI_RC_OK, nullptr};
};

// root/cimv2 is listed first and third. Its last mention counts, so root/interop is walked before
// it and root/cimv2 is walked once.
TEST_F(Walk, TakesEachNamespaceAtItsLastMentionAndFiltersItsClasses) {
    xcu.namespaces = {"root/cimv2", "root/interop", "root/cimv2"};
    // What an import that ended half way left behind is not appended to.
    make_work_tree("/tmp/xpt/stage_tmp", "zav/xcu0/cimv2", "zav/xcu0/interop");
    EXPECT_EQ(get_xcu_schema(&table, &status), 0);
    EXPECT_EQ(status.rc, CMPI_RC_OK);
    EXPECT_EQ(xcu.calls(), (std::vector<std::string>{
                               "EnumerateClassNames root/interop",
                               "GetClass root/interop CIM_ComputerSystem",
                               "GetClass root/interop CIM_RegisteredProfile",
                               "EnumerateClassNames root/cimv2",
                               "GetClass root/cimv2 ZAV_Foo",
                               "GetClass root/cimv2 CIM_Chassis",
                           }));
    // The whole text is compared: had the old file been appended to, the ZAV_A class of
    // make_work_tree would stand in front.
    EXPECT_EQ(read_file("/tmp/xpt/stage_tmp//mofs/zav/xcu0/cimv2/cimv2.mof"),
              "// ZAV_Foo\nclass ZAV_Foo {\n};\n\n// CIM_Chassis\nclass CIM_Chassis {\n};\n\n");
    EXPECT_TRUE(exists("/tmp/xpt/stage_tmp//mofs/zav/xcu0/interop/interop.mof"));
}

TEST_F(Walk, AWorkTreeThatIsALinkIsNeitherClearedNorFilled) {
    make_work_tree("/tmp/elsewhere/stage_tmp", "zav/xcu0/cimv2", "zav/xcu0/interop");
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/xpt"), 0);
    EXPECT_EQ(get_xcu_schema(&table, &status), -1);
    // Shows that no class names or classes were requested; a request for the namespaces would not
    // appear here, as the server does not record it.
    EXPECT_TRUE(xcu.calls().empty());
    EXPECT_TRUE(exists("/tmp/elsewhere/stage_tmp/mofs/zav/xcu0/cimv2/cimv2.mof"));
    // TearDown removes only the link at /tmp/xpt, not the tree it points to.
    sh("rm -rf /tmp/elsewhere");
}

TEST_F(Walk, TheCertificationFlagTakesOnlyTheReducedSet) {
    // The file is empty: its presence alone selects the reduced set.
    write_file("/tmp/CERT_FLAG", "");
    xcu.classes["root/cimv2"] = {"ZAV_Foo", "CIM_SoftwareIdentity", "ZAV_ComputerSystem"};
    xcu.classes["root/interop"] = {"ZAV_ManagementController", "CIM_InstalledSoftwareIdentity",
                                   "CIM_RegisteredProfile"};
    EXPECT_EQ(get_xcu_schema(&table, &status), 0);
    // ZAV_Foo and CIM_RegisteredProfile are missing, although the walk without the flag fetches
    // both.
    EXPECT_EQ(xcu.calls(), (std::vector<std::string>{
                               "EnumerateClassNames root/cimv2",
                               "GetClass root/cimv2 CIM_SoftwareIdentity",
                               "GetClass root/cimv2 ZAV_ComputerSystem",
                               "EnumerateClassNames root/interop",
                               "GetClass root/interop ZAV_ManagementController",
                               "GetClass root/interop CIM_InstalledSoftwareIdentity",
                           }));
}

TEST_F(Walk, AClassThatFailsToComeIsLeftOutOneThatFailsToConvertEndsTheWalk) {
    xcu.failing = {"ZAV_Foo"};
    xcu.not_a_class = {"CIM_Chassis"};
    // The return value stays 0 even though the walk ended early; only the status carries the
    // conversion failure, so a caller has to look at both.
    EXPECT_EQ(get_xcu_schema(&table, &status), 0);
    EXPECT_EQ(status.rc, CMPI_RC_ERR_FAILED);
    EXPECT_STREQ(xcu::text_of(status.msg), "Write mof file failed");
    // The namespace went on, the next one was not walked.
    EXPECT_EQ(xcu.calls(), (std::vector<std::string>{
                               "EnumerateClassNames root/cimv2",
                               "GetClass root/cimv2 ZAV_Foo",
                               "GetClass root/cimv2 CIM_Chassis",
                           }));
}

// filterPn is a list of exclusions (0 drops the class), while filter is a list of admissions (1
// takes it). The second argument of filterPn selects the table: 1 for the long one of root/cimv2,
// 0 for the short one.
TEST(Filter, TablesOfBothSets) {
    const char *cimv2_excluded[] = {"CIM_AccountSettingData",
                                    "CIM_AuthorizationService",
                                    "CIM_Capabilities",
                                    "CIM_Collection",
                                    "CIM_ComputerSystem",
                                    "CIM_ConcreteJob",
                                    "CIM_CoolingDevice",
                                    "CIM_DHCPSettingData",
                                    "CIM_EthernetPort",
                                    "CIM_IPConfigurationService",
                                    "CIM_JobDestination",
                                    "CIM_Log",
                                    "CIM_LogEntry",
                                    "CIM_LogicalDevice",
                                    "CIM_LogicalPort",
                                    "CIM_ManagedSystemElement",
                                    "CIM_NetworkPort",
                                    "CIM_OOBAlertService",
                                    "CIM_PhysicalElement",
                                    "CIM_PhysicalFrame",
                                    "CIM_RecordForLog",
                                    "CIM_Service",
                                    "CIM_ServiceAccessPoint",
                                    "CIM_SNMPCommunityString",
                                    "CIM_SNMPService",
                                    "CIM_SNMPTrapTarget",
                                    "CIM_System",
                                    "CIM_TimeService"};
    for (const char *c : cimv2_excluded) {
        EXPECT_EQ(filterPn(c, 1), 0) << c;
    }
    for (const char *c : {"CIM_Capabilities", "CIM_Collection", "CIM_ManagedElement", "CIM_Service",
                          "CIM_SettingData"}) {
        EXPECT_EQ(filterPn(c, 0), 0) << c;
    }
    // Near misses that must pass, because names match whole and with case: another case, a
    // shortened CIM_DHCPSettingData, and a longer name that begins with CIM_ComputerSystem.
    for (const char *c : {"CIM_Chassis", "cim_computersystem", "CIM_DHCPSetti", "ZAV_Service",
                          "CIM_ComputerSystemPackage"}) {
        EXPECT_EQ(filterPn(c, 1), 1) << c;
    }
    // The same name is dropped with 1, which shows that the two tables are separate.
    EXPECT_EQ(filterPn("CIM_ComputerSystem", 0), 1);
    for (const char *c : {"CIM_SoftwareIdentity", "CIM_InstalledSoftwareIdentity",
                          "ZAV_ComputerSystem", "ZAV_ManagementController"}) {
        EXPECT_EQ(filter(c), 1) << c;
    }
    EXPECT_EQ(filter("ZAV_Foo"), 0);
    EXPECT_EQ(filter("cim_softwareidentity"), 0);
}

}  // namespace
