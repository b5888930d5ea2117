/*
 * Runs installQlgPkg against a scripted broker that plays the adapters, their ports, the
 * installation services and the update jobs. A test first fills adapters_, then queues one answer
 * per expected install call in broker_.methods and the job states to be read with jobs(), and
 * finally calls the installer. The results show in the status text, the recorded broker calls, the
 * debug log and the number of faked waits. The return value says little: it is 0 even where an
 * update failed, so the tests compare the status as well.
 */
#include <gtest/gtest.h>

#include <cmpimacs.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "provider_test_util.h"
#include "time_fake.h"
#include "tovaprovider/adapter_update.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/qlogic_update.h"
#include "xcunative/objects.h"

namespace {

using namespace xcu::test;
namespace time_fake = xcu::testbed::time_fake;

constexpr char kNs[] = "qlogic/cimv2";

struct Adapter {
    const char *id;
    const char *model;
    const char *nic;  // the NIC port's Id; "" an empty result, null a null one
    const char *fc;
};

// Answers an install call with return value 4096 and, unless with_job is false, a Job reference
// whose InstanceID the installer needs for polling. The flag is captured by value because the
// lambda runs after this function has returned.
MethodAnswer started(bool with_job = true) {
    return {CMPI_RC_OK, "", 4096, [with_job](CMPIArgs *out) {
                if (with_job) {
                    CMPIObjectPath *job =
                        native_new_CMPIObjectPath(kNs, "QLogic_ConcreteJob", nullptr);
                    CMAddKey(job, "InstanceID", "QL-1", CMPI_chars);
                    CMAddArg(out, "Job", &job, CMPI_ref);
                    CMRelease(job);
                }
            }};
}

class Qlogic : public DriverTest {
   protected:
    // The lambdas read adapters_ when they are called, not now, so a test can set the adapters
    // after SetUp. Clearing them here matters because the table test below calls SetUp again for
    // each case.
    void SetUp() override {
        DriverTest::SetUp();
        adapters_.clear();
        broker_.enumerate = [this](const std::string &class_name) {
            std::vector<CMPIInstance *> out;
            if (class_name == "QLogic_Adapter_PhysicalPackage") {
                for (const Adapter &a : adapters_) {
                    const std::string serial = std::string("SN-") + a.id;
                    out.push_back(instance(kNs, class_name.c_str(), a.id,
                                           {{"Model", a.model}, {"SerialNumber", serial.c_str()}}));
                }
            } else if (class_name.ends_with("SoftwareInstallationService")) {
                out.push_back(
                    ScriptedBroker::with_key(kNs, class_name.c_str(), "SystemName", "ql"));
            }
            return out;
        };
        broker_.associators =
            [this](const std::string &assoc,
                   const CMPIObjectPath *from) -> std::optional<std::vector<CMPIInstance *>> {
            // Any association other than the NIC one is answered with the Fibre Channel port.
            const bool nic = assoc == "QLogic_NIC_PhysicalPackagePortController";
            for (const Adapter &a : adapters_) {
                if (text_key(from, "Id") != a.id) {
                    continue;
                }
                const char *port = nic ? a.nic : a.fc;
                // Null and empty differ for the installer: after an empty NIC result it goes on to
                // the Fibre Channel port, as for a3 below, but after a null one it leaves the
                // adapter alone even if fc is set.
                if (port == nullptr) {
                    return std::nullopt;
                }
                std::vector<CMPIInstance *> out;
                if (*port != '\0') {
                    out.push_back(instance(
                        kNs, nic ? "QLogic_NIC_PortController" : "QLogic_FCHBA_PortController",
                        port, {}));
                }
                return out;
            }
            return std::nullopt;
        };
        // Each payload fits exactly one model, so the file named in an install call tells which
        // adapter it was chosen for.
        minizip::config =
            payload_config({{"ql/nic.bin", "", {"QLE8242"}}, {"ql/fc.bin", "", {"QLE2562"}}});
    }
    // Appends job states to those already queued; they are read in order, across adapters, one for
    // each poll.
    void jobs(std::initializer_list<CMPIUint16> states) {
        for (CMPIUint16 s : states) {
            broker_.instances.push_back(ScriptedBroker::job(std::nullopt, s));
        }
    }

    std::vector<Adapter> adapters_;
};

// The model of a1 has blanks around it and must still match QLE8242. Three adapters lead to two
// install calls, because a2 finds no payload and is skipped without failing the package.
TEST_F(Qlogic, EachAdapterGetsItsOwnPayloadsOnItsPort) {
    adapters_ = {{"a1", " QLE8242 ", "n1", "f1"},   // both ports: the network one is used
                 {"a2", "QLE9999", "n2", nullptr},  // no payload fits it
                 {"a3", "QLE2562", "", "f3"}};      // no network port: Fibre Channel
    broker_.methods = {started(), started()};
    // The first job reads 4, 4 and then 7, which takes two waits and logs 10 and 20 elapsed; the
    // second reads 7 at once and does not wait.
    jobs({4, 4, 7, 7});
    EXPECT_EQ(installQlgPkg(0, nullptr), 0);
    EXPECT_EQ(status(), "drv: 50: Package installation successfully.");
    EXPECT_EQ(pkgInstance[0].dfnnumber, 3);
    // The unpacked payloads are gone once the installation is over.
    EXPECT_FALSE(std::filesystem::exists(xcu::provider::kPackageDir));
    const auto installs = calls_of(broker_, "InstallFromURI");
    ASSERT_EQ(installs.size(), 2u);
    const struct {
        const char *service, *uri, *port;
    } want[] = {
        {"QLogic_NIC_SoftwareInstallationService", "file:///var/tmp/ZAV/Qelma/Package/ql/nic.bin",
         "n1"},
        {"QLogic_FCHBA_SoftwareInstallationService", "file:///var/tmp/ZAV/Qelma/Package/ql/fc.bin",
         "f3"},
    };
    for (size_t i = 0; i < 2; ++i) {
        const BrokerCall &call = *installs[i];
        EXPECT_EQ(call.class_name, want[i].service);
        EXPECT_EQ(text_key(call.path, "Name"), "CNA_SW_INSTALLER");
        EXPECT_EQ(text_key(call.path, "SystemName"), "ql");
        EXPECT_EQ(text_key(call.path, "SystemCreationClassName"), "QLogic_Adapter_ComputerSystem");
        EXPECT_EQ(text_arg(call.in, "URI"), want[i].uri);
        EXPECT_EQ(uint16s(call.in, "InstallOptions"), std::vector<unsigned>{32768});
        const CMPIData target = CMGetArg(call.in, "Target", nullptr);
        // Stops the test unless the argument is a reference, because value is a union and reading
        // ref from another type would be undefined.
        ASSERT_EQ(target.type, CMPI_ref);
        EXPECT_EQ(text_key(target.value.ref, "Id"), want[i].port);
    }
    // The second adapter matched at slot 1, the third at slot 1 again after
    // the one without payloads.
    EXPECT_STREQ(pkgInstance[0].DFNDeviceIDArray[1].DFN, "QLE2562");
    EXPECT_STREQ(pkgInstance[0].DFNDeviceIDArray[1].DeviceID, "SN-a3");
    EXPECT_EQ(time_fake::waits(), 2);
    const std::string log = take_debug_log();
    EXPECT_NE(log.find("] Update time elapses 10\n"), std::string::npos);
    EXPECT_NE(log.find("] Update time elapses 20\n"), std::string::npos);
    EXPECT_NE(log.find("] No need to update this QLogic Port.\n"), std::string::npos);
    // The last broker call is a poll of the job, made with the reference that the install call
    // handed out.
    EXPECT_EQ(text_key(broker_.calls.at(broker_.calls.size() - 1).path, "InstanceID"), "QL-1");
}

// Each adapter overwrites the status of the one before: job states 10 then 7 end in success, 7
// then 10 in failure. An adapter that is skipped reports 57, one whose update was tried and failed
// reports 54.
TEST_F(Qlogic, TheLastAdapterHandledDecidesTheStatus) {
    const struct {
        std::vector<Adapter> adapters;
        std::vector<MethodAnswer> answers;
        std::initializer_list<CMPIUint16> states;
        std::string status;
    } cases[] = {
        // A job that ends in any state but 7 fails the adapter.
        {{{"a1", "QLE8242", "n1", nullptr}},
         {started()},
         {10},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        {{{"a1", "QLE8242", "n1", nullptr}},
         {started()},
         {2},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        // Only a started job counts.
        {{{"a1", "QLE8242", "n1", nullptr}},
         {{CMPI_RC_OK, "", 0, nullptr}},
         {},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        {{{"a1", "QLE8242", "n1", nullptr}},
         {started(false)},
         {},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        {{{"a1", "QLE8242", "n1", nullptr}},
         {{CMPI_RC_ERR_FAILED, "no", 4096, nullptr}},
         {},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        // A job that cannot be read is not taken as done.
        {{{"a1", "QLE8242", "n1", nullptr}},
         {started()},
         {},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        {{{"a1", "QLE8242", "n1", nullptr}, {"a2", "QLE2562", "n2", nullptr}},
         {started(), started()},
         {10, 7},
         "drv: 50: Package installation successfully."},
        {{{"a1", "QLE8242", "n1", nullptr}, {"a2", "QLE2562", "n2", nullptr}},
         {started(), started()},
         {7, 10},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        // No port at all, or a model without payloads: nothing was installed.
        {{{"a1", "QLE8242", nullptr, "f1"}},
         {},
         {},
         "drv: 57: No driver file name that need to be update."},
        {{{"a1", "QLE8242", "", nullptr}},
         {},
         {},
         "drv: 57: No driver file name that need to be update."},
        {{{"a1", "QLE9999", "n1", nullptr}},
         {},
         {},
         "drv: 57: No driver file name that need to be update."},
    };
    for (const auto &c : cases) {
        // Puts the fixture back to its starting state, so that adapters and scripted answers of
        // the previous case do not leak into this one.
        SetUp();
        adapters_ = c.adapters;
        broker_.methods.assign(c.answers.begin(), c.answers.end());
        jobs(c.states);
        EXPECT_EQ(installQlgPkg(0, nullptr), 0) << c.status;
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(Qlogic, WithoutAdaptersNothingIsUnpacked) {
    // This early exit has a return value of its own, unlike the cases above, which report 57 but
    // return 0.
    EXPECT_EQ(installQlgPkg(0, nullptr), 4098);
    EXPECT_EQ(status(), "drv: 57: No driver file name that need to be update.");
    EXPECT_TRUE(minizip::calls.empty());
}

TEST_F(Qlogic, AJobThatNeverEndsIsGivenUp) {
    adapters_ = {{"a1", "QLE8242", "n1", nullptr}};
    broker_.methods = {started()};
    const int polls = XCU_TOVA_POLL_LIMIT_SECONDS / 10;
    // Queues five states more than the limit allows polls. If they ran out, the job would become
    // unreadable and give the same status 54, so the wait count and the log line below are what
    // prove the timeout.
    for (int i = 0; i < polls + 5; ++i) {
        jobs({4});
    }
    EXPECT_EQ(installQlgPkg(0, nullptr), 0);
    EXPECT_EQ(status(), "drv: 54: Error when Create Input Parameter and the installation failed.");
    EXPECT_EQ(time_fake::waits(), polls);
    EXPECT_NE(take_debug_log().find("] The wait for the QLogic nic update job timed out.\n"),
              std::string::npos);
}

}  // namespace
