/*
 * Tests two Emulex drivers side by side, one for Fibre Channel adapters and one for converged
 * adapters, against scripted broker data. Fibre Channel discovery reads the vital product data
 * directly, whereas converged discovery follows associations from an Ethernet port through its
 * connector to the card that has the part number. Both fill the DFN entries of pkgInstance[0],
 * from which the installers match payloads and call InstallFromURI. Tables of function pointers
 * run the same scenario through both drivers, so the differences in return values, texts and
 * target classes stand out. Each scenario starts with SetUp(), because the record and the
 * unpacking state are global.
 */
#include <gtest/gtest.h>

#include <cmpimacs.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "provider_test_util.h"
#include "tovaprovider/adapter_update.h"
#include "tovaprovider/emulex_update.h"
#include "tovaprovider/pkg_records.h"
#include "xcunative/objects.h"

namespace {

using namespace xcu::test;

constexpr char kNs[] = "root/emulex";

// A null identity leaves OtherIdentifyingInfo out of the instance altogether.
struct EthernetPort {
    const char *id;  // the path's key, and its InstanceID unless null_instance_id
    const char *identity;
    bool null_instance_id = false;
};

CMPIInstance *ethernet_port(const EthernetPort &p) {
    // DeviceID gets a "dev-" prefix so that a result shows which of the two ids was used. The
    // temporary string lives until the whole expression ends, which is long enough for the call.
    CMPIInstance *port = instance(kNs, "ELXUCNA_EthernetPort", p.id,
                                  {{"InstanceID", p.null_instance_id ? nullptr : p.id},
                                   {"DeviceID", (std::string("dev-") + p.id).c_str()}});
    if (p.identity != nullptr) {
        // The identity is the first element of a string array, not a plain string property, so it
        // cannot go through instance() with the others.
        CMPIArray *info = native_new_CMPIArray(1, CMPI_string, nullptr);
        CMSetArrayElementAt(info, 0, &p.identity, CMPI_chars);
        CMSetProperty(port, "OtherIdentifyingInfo", &info, CMPI_stringA);
        CMRelease(info);
    }
    return port;
}

// Holds the data for both drivers at once; each reads only its own classes. The callbacks look at
// the members when called, so tests fill them after SetUp.
class Emulex : public DriverTest {
   protected:
    void SetUp() override {
        DriverTest::SetUp();
        vpd_.clear();
        ports_.clear();
        links_.clear();
        part_numbers_.clear();
        broker_.enumerate = [this](const std::string &class_name) {
            std::vector<CMPIInstance *> out;
            if (class_name == "ELXHBA_VitalProductData") {
                for (const auto &[field, id] : vpd_) {
                    out.push_back(instance(kNs, class_name.c_str(), "v",
                                           {{"FieldV2", field}, {"InstanceID", id}}));
                }
            } else if (class_name == "ELXUCNA_EthernetPort") {
                for (const EthernetPort &p : ports_) {
                    out.push_back(ethernet_port(p));
                }
            } else if (class_name.ends_with("SoftwareInstallationService")) {
                out.push_back(
                    ScriptedBroker::with_key(kNs, class_name.c_str(), "SystemName", "esx"));
            }
            return out;
        };
        // links_: from a path's Id to the Ids it is associated with ("" for
        // an empty result); none: a null result. Cards carry part numbers.
        broker_.associators =
            [this](const std::string &assoc,
                   const CMPIObjectPath *from) -> std::optional<std::vector<CMPIInstance *>> {
            // The lookup uses the Id key of the starting path, so ports, connectors and cards
            // share one map and their ids must be distinct.
            const auto found = links_.find(text_key(from, "Id"));
            if (found == links_.end()) {
                return std::nullopt;
            }
            std::vector<CMPIInstance *> out;
            if (!found->second.empty()) {
                const std::string &to = found->second;
                // The association name decides the step: CIM_Realizes leads from a port to its
                // connector, and any other one is answered with a card.
                const char *cls =
                    assoc == "CIM_Realizes" ? "ELXUCNA_PhysicalConnector" : "ELXUCNA_Card";
                const auto part = part_numbers_.find(to);
                out.push_back(
                    instance(kNs, cls, to.c_str(),
                             {{"PartNumber",
                               part != part_numbers_.end() ? part->second.c_str() : nullptr}}));
            }
            return out;
        };
    }

    std::vector<std::pair<const char *, const char *>> vpd_;
    std::vector<EthernetPort> ports_;
    std::map<std::string, std::string> links_;
    std::map<std::string, std::string> part_numbers_;
};

TEST_F(Emulex, FibreChannelDiscoveryTakesTheVitalProductDataAsRead) {
    vpd_ = {{" LPe12002 ", "i1"}, {nullptr, "i2"}, {"LPe16002", nullptr}, {"LPe16002", "i4"}};
    get_elxfc_dfn_devid(0, nullptr);
    // Unlike the converged part number, the field keeps its blanks. An entry without its field or
    // its InstanceID is left out.
    EXPECT_EQ(dfn_entries(), (std::vector<std::string>{" LPe12002 =i1", "LPe16002=i4"}));
}

// An identity counts as handled once its port is followed, even if that leads nowhere: p3 has no
// connector, yet p4 with the same identity is skipped although its links are complete. A port
// without an InstanceID does not use up its identity, so p6 is still tried after p5.
TEST_F(Emulex, ConvergedDiscoveryUsesTheFirstPortOfEachIdentity) {
    const std::string long_identity(256, 'x');
    ports_ = {{"p1", "A"},
              {"p2", "A"},                    // same identity: passed over
              {"p3", "B"},                    // connector association empty
              {"p4", "B"},                    // its identity was already handled
              {"p5", "C", true},              // no InstanceID
              {"p6", "C"},                    // the card association is null
              {"p7", nullptr},                // no identity
              {"p8", long_identity.c_str()},  // an identity the list cannot hold
              {"p9", "D"}};
    links_ = {{"p1", "c1"}, {"c1", "k1"}, {"p2", "c1"}, {"p3", ""},   {"p4", "c4"},
              {"c4", "k4"}, {"p6", "c6"}, {"p8", "c1"}, {"p9", "c9"}, {"c9", "k9"}};
    part_numbers_ = {{"k1", " OCe14102\t"}, {"k4", "OCe11102"}, {"k9", "OCe14401"}};
    get_elxcna_dfn_devid(0, nullptr);
    EXPECT_EQ(dfn_entries(), (std::vector<std::string>{"OCe14102=dev-p1", "OCe14401=dev-p9"}));
    std::vector<std::string> from;
    // Collects the ports from which the connector step was really taken. The DFN entries alone
    // could not tell a port that was passed over from one whose chain broke.
    for (const BrokerCall &call : broker_.calls) {
        if (call.method == "associators CIM_Realizes") {
            from.push_back(text_key(call.path, "Id"));
        }
    }
    // p2 and p4 repeat an identity, and p5, p7 and p8 are rejected before any association. Of the
    // four ports followed, p3 has no connector and p6 no card, which leaves p1 and p9 with
    // entries.
    EXPECT_EQ(from, (std::vector<std::string>{"p1", "p3", "p6", "p9"}));
    const std::string log = take_debug_log();
    EXPECT_NE(log.find("] Association to ELXUCNA_Card returned NULL.\n"), std::string::npos);
    EXPECT_NE(log.find("\npkgInstance[pkg_idx].dfnnumber = 2\n\n"), std::string::npos);
}

// Without devices both return 4098 and unpack nothing, but only the Fibre Channel text ends in a
// newline. When Minizip returns 3, the converged installer passes the 3 on while the Fibre Channel
// one returns 0; neither sets a status.
TEST_F(Emulex, InstallersDifferInTheirNoDeviceTextAndUnpackFailure) {
    const struct {
        int (*install)(int, const CMPIContext *);
        std::string no_device;
        int unpack_failed;
    } drivers[] = {
        {installElxFCPkg, "drv: 57: No driver file name that need to be update.\n", 0},
        {installElxCNAPkg, "drv: 57: No driver file name that need to be update.", 3},
    };
    for (const auto &d : drivers) {
        SetUp();
        EXPECT_EQ(d.install(0, nullptr), 4098);
        EXPECT_EQ(status(), d.no_device);
        EXPECT_TRUE(minizip::calls.empty());

        SetUp();
        // Data for both drivers is filled in, with the same model name, so the loop body needs no
        // distinction between them.
        vpd_ = {{"LPe12002", "i1"}};
        ports_ = {{"p1", "A"}};
        links_ = {{"p1", "c1"}, {"c1", "k1"}};
        part_numbers_ = {{"k1", "LPe12002"}};
        minizip::result = 3;
        EXPECT_EQ(d.install(0, nullptr), d.unpack_failed);
        EXPECT_EQ(status(), "");
        ASSERT_EQ(minizip::calls.size(), 1u);
        EXPECT_EQ(minizip::calls[0].archive, "//var/tmp/pkgs/drv.zip");
        EXPECT_NE(take_debug_log().find("] Minizip() failed: 3\n"), std::string::npos);
    }
}

TEST_F(Emulex, EachDriverTargetsItsPortClass) {
    const struct {
        int (*install)(int, const CMPIContext *);
        const char *service;
        const char *name;
        const char *target;
        const char *device;
    } drivers[] = {
        {installElxFCPkg, "ELXHBA_SoftwareInstallationService",
         "ELXHBA_FCSoftwareInstallationService", "ELXHBA_FCPort", "i1"},
        {installElxCNAPkg, "ELXUCNA_SoftwareInstallationService",
         "ELXUCNA_SoftwareInstallationService", "ELXUCNA_EthernetPort", "dev-p1"},
    };
    for (const auto &d : drivers) {
        SetUp();
        vpd_ = {{"LPe12002", "i1"}};
        ports_ = {{"p1", "A"}};
        links_ = {{"p1", "c1"}, {"c1", "k1"}};
        part_numbers_ = {{"k1", "LPe12002"}};
        minizip::config = payload_config({{"elx/fw.grp", "", {"LPe12002"}}});
        // The broker rejects the installation with 4097, yet the installer returns 0 and removes
        // the package directory. The failure shows only in the status, so a caller cannot rely on
        // the return value.
        broker_.methods = {{CMPI_RC_OK, "", 4097, nullptr}};
        EXPECT_EQ(d.install(0, nullptr), 0) << d.target;
        EXPECT_EQ(status(), "drv: 58: Unsupported target type.");
        EXPECT_FALSE(std::filesystem::exists(xcu::provider::kPackageDir));
        const auto installs = calls_of(broker_, "InstallFromURI");
        ASSERT_EQ(installs.size(), 1u);
        const BrokerCall &call = *installs[0];
        EXPECT_EQ(call.class_name, d.service);
        // For Fibre Channel the Name key differs from the class name of the service, so the two
        // are checked separately.
        EXPECT_EQ(text_key(call.path, "Name"), d.name);
        EXPECT_EQ(text_key(call.path, "SystemName"), "esx");
        EXPECT_EQ(text_key(call.path, "SystemCreationClassName"), "OMC_UnitaryComputerSystem");
        EXPECT_EQ(text_arg(call.in, "URI"), "file:///var/tmp/ZAV/Qelma/Package/elx/fw.grp");
        // Target and URI only: no InstallOptions.
        EXPECT_EQ(CMGetArgCount(call.in, nullptr), 2u);
        const CMPIData target = CMGetArg(call.in, "Target", nullptr);
        ASSERT_EQ(target.type, CMPI_ref);
        EXPECT_EQ(text_key(target.value.ref, "CreationClassName"), d.target);
        // The Fibre Channel target carries the InstanceID of the vital product data, "i1", and the
        // converged one the port's DeviceID, "dev-p1".
        EXPECT_EQ(text_key(target.value.ref, "DeviceID"), d.device);
        EXPECT_EQ(text_key(target.value.ref, "SystemName"), "esx");
    }
}

TEST_F(Emulex, SingleInstallResultsGiveTheEmulexTexts) {
    const struct {
        MethodAnswer answer;
        std::string status;
    } cases[] = {
        {{CMPI_RC_OK, "", 0, nullptr}, "drv: 50: Package installation successfully."},
        {{CMPI_RC_OK, "", 1, nullptr},
         "drv: 54: Error when create input parameter and the installation failed."},
        {{CMPI_RC_OK, "", 4107, nullptr}, "drv: 55: The path or file does not exist."},
        {{CMPI_RC_OK, "", 7, nullptr}, "drv: 57: Package installation error happened."},
        {{CMPI_RC_ERR_FAILED, "", 0, nullptr}, "drv: 57: Package installation error happened."},
    };
    for (const auto &c : cases) {
        for (int (*loop)(int, const CMPIContext *) :
             {install_elxfc_payload, install_elxcna_payload}) {
            SetUp();
            // One row is enough for one call. Its payload and device stay empty, since only the
            // handling of the answer is tested.
            pkgInstance[0].payloadnum = 1;
            broker_.methods = {c.answer};
            // The expected return follows from the status: 0 for the text with code 50, otherwise
            // 1. A result without a text of its own, such as 7, gets the general code 57.
            EXPECT_EQ(loop(0, nullptr), c.status.find(": 50: ") != std::string::npos ? 0 : 1);
            EXPECT_EQ(status(), c.status);
        }
    }
    SetUp();
    pkgInstance[0].payloadnum = 1;
    // The target path cannot be made, so the loop reports the input parameter error, with the same
    // text as for a result of 1.
    broker_.refuse_path_of = "ELXHBA_FCPort";
    EXPECT_EQ(install_elxfc_payload(0, nullptr), 1);
    EXPECT_EQ(status(), "drv: 54: Error when create input parameter and the installation failed.");
}

}  // namespace
