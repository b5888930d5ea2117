/*
 * Runs the Broadcom and LSI drivers against scripted method answers and checks how a package's
 * category and name select its driver. A driver unpacks the archive, calls InstallFromURI on the
 * vendor's service, turns the answer into a status text in the package record and removes the
 * unpacked directory. Broadcom then polls CheckStatus until the update ends, whereas LSI takes its
 * result from the one call. The package records are global, so table tests run the fixture's SetUp
 * again for each row.
 */
#include <gtest/gtest.h>

#include <cmpimacs.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "provider_test_util.h"
#include "time_fake.h"
#include "tovaprovider/adapter_update.h"
#include "tovaprovider/brocade_update.h"
#include "tovaprovider/emulex_update.h"
#include "tovaprovider/facade_update.h"
#include "tovaprovider/ordering.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/qlogic_update.h"
#include "xcu/strcopy.h"

namespace {

using namespace xcu::test;
namespace time_fake = xcu::testbed::time_fake;

// The Broadcom driver polls only after this return value; a 0 from InstallFromURI counts there as
// an update that didn't start.
const MethodAnswer kStarted{CMPI_RC_OK, "", 4096, nullptr};

// A CheckStatus answer: its return value and "status" (none: no such argument).
MethodAnswer check(std::optional<CMPIUint32> status, CMPIUint32 value = 0, CMPIrc rc = CMPI_RC_OK) {
    // The status is captured by value, because the answer is used long after this function has
    // returned. Without a status the output stays empty, which the driver must not confuse with
    // status 0, a success.
    return {rc, "", value, [status](CMPIArgs *out) {
                if (status) {
                    const CMPIUint32 s = *status;
                    CMAddArg(out, "status", &s, CMPI_uint32);
                }
            }};
}

using Facade = DriverTest;

// Status 1 means still running and 0 means done. Three polls take two waits, since the last answer
// ends the loop at once; at 10 seconds each that gives the 20 in the log.
TEST_F(Facade, BroadcomPollsCheckStatusWhileTheUpdateRuns) {
    broker_.methods = {kStarted, check(1), check(1), check(0)};
    EXPECT_EQ(installBroadcomPkg(0, nullptr), 0);
    EXPECT_EQ(status(), "drv: 50: Package installation successfully.");
    EXPECT_EQ(minizip::calls.at(0).archive, "//var/tmp/pkgs/drv.zip");
    // The unpacked files must be gone after the run, so that they can't mix with those of the next
    // package.
    EXPECT_FALSE(std::filesystem::exists(xcu::provider::kPackageDir));
    ASSERT_EQ(broker_.calls.size(), 4u);
    const BrokerCall &install = broker_.calls[0];
    EXPECT_EQ(install.method, "InstallFromURI");
    EXPECT_EQ(install.ns, "brcmfwup/cimv2");
    EXPECT_EQ(install.class_name, "BRCMFWUP_SoftwareInstallationService");
    EXPECT_EQ(text_key(install.path, "SystemCreationClassName"), "BRCMFWUP Provider");
    EXPECT_EQ(text_key(install.path, "SystemName"), "Management Controller");
    EXPECT_EQ(text_key(install.path, "Name"), "BRCMFWUPSoftwareInstallationService");
    EXPECT_EQ(CMGetArgCount(install.in, nullptr), 2u);
    EXPECT_EQ(text_arg(install.in, "URI"), "/var/tmp/ZAV/Qelma/Package/");
    EXPECT_EQ(text_arg(install.in, "FacadeOption"), "asyn");
    // Call 0 is the install itself; the polls follow it.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(broker_.calls[i].method, "CheckStatus");
        EXPECT_EQ(text_arg(broker_.calls[i].in, "ID"), "0");
    }
    EXPECT_EQ(time_fake::waits(), 2);
    const std::string log = take_debug_log();
    EXPECT_NE(log.find("] update brcm time elapses 20\n"), std::string::npos);
}

// The driver returns 0 for failures as well as for success, so the outcome can be read only from
// the record's status text. Of the CheckStatus values, 4097 and 4107 have texts of their own,
// while 3 and 12 end in the general error.
TEST_F(Facade, BroadcomOutcomes) {
    const struct {
        std::vector<MethodAnswer> answers;
        std::string status;
    } cases[] = {
        {{kStarted, check(3)}, "drv: 57: Package installation error happened."},
        {{kStarted, check(4097)}, "drv: 58: Unsupported Target Type."},
        {{kStarted, check(4107)}, "drv: 55: The path or file does not exist."},
        {{kStarted, check(12)}, "drv: 57: Package installation error happened."},
        // No update started.
        {{{CMPI_RC_OK, "", 0, nullptr}}, "drv: 57: Package installation error happened."},
        {{{CMPI_RC_ERR_FAILED, "down", 4096, nullptr}},
         "drv: 57: Package installation error happened."},
        // A failing CheckStatus tells nothing of the update: not a success.
        {{kStarted, check(0, 0, CMPI_RC_ERR_FAILED)},
         "drv: 57: Package installation error happened."},
        {{kStarted, check(0, 1)}, "drv: 57: Package installation error happened."},
        {{kStarted, check(std::nullopt)}, "drv: 57: Package installation error happened."},
        {{kStarted, check(1), check(0, 0, CMPI_RC_ERR_FAILED)},
         "drv: 57: Package installation error happened."},
    };
    for (const auto &c : cases) {
        // gtest runs SetUp once for a test, not for a table row; without this call the record and
        // the script of the last row would carry over.
        SetUp();
        broker_.methods.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(installBroadcomPkg(0, nullptr), 0) << c.status;
        EXPECT_EQ(status(), c.status);
        EXPECT_FALSE(std::filesystem::exists(xcu::provider::kPackageDir));
    }
    SetUp();
    // Without an object path for the service there is nothing to call, which is reported as code
    // 54 and not as the general 57.
    broker_.refuse_path_of = "BRCMFWUP_SoftwareInstallationService";
    EXPECT_EQ(installBroadcomPkg(0, nullptr), 0);
    EXPECT_EQ(status(), "drv: 54: Error when Create Input Parameter and the installation failed.");
}

TEST_F(Facade, BroadcomPollingEndsAtThePollLimit) {
    const int polls = XCU_TOVA_POLL_LIMIT_SECONDS / 10;
    broker_.methods = {kStarted};
    // Five answers more than the limit allows, so that the loop ends by its own limit and not
    // because the script has run out. The status text would be the same 57 either way; the wait
    // count and the log line tell the two apart.
    for (int i = 0; i < polls + 5; ++i) {
        broker_.methods.push_back(check(1));
    }
    EXPECT_EQ(installBroadcomPkg(0, nullptr), 0);
    EXPECT_EQ(status(), "drv: 57: Package installation error happened.");
    EXPECT_EQ(time_fake::waits(), polls);
    EXPECT_NE(take_debug_log().find("] The wait for the Broadcom update timed out.\n"),
              std::string::npos);
}

// One call decides, without polling. The 4096 that starts a Broadcom update is an error here, and
// a failed status code outweighs a return value of 0.
TEST_F(Facade, LsiResults) {
    const struct {
        MethodAnswer answer;
        std::string status;
    } cases[] = {
        {{CMPI_RC_OK, "", 0, nullptr}, "drv: 50: Package installation successfully."},
        {{CMPI_RC_OK, "", 12, nullptr},
         "drv: 55: Current firmware level is equal or better for one or more controllers."},
        {{CMPI_RC_OK, "", 13, nullptr},
         "drv: 55: Package is not applicable for the selected LSI Controllers."},
        {{CMPI_RC_OK, "", 4097, nullptr}, "drv: 58: Unsupported Target Type."},
        {{CMPI_RC_OK, "", 4107, nullptr}, "drv: 55: The path or file does not exist."},
        {{CMPI_RC_OK, "", 1, nullptr},
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        {{CMPI_RC_OK, "", 4096, nullptr}, "drv: 57: Package installation error happened."},
        {{CMPI_RC_ERR_FAILED, "", 0, nullptr}, "drv: 57: Package installation error happened."},
    };
    for (const auto &c : cases) {
        SetUp();
        broker_.methods = {c.answer};
        // This driver returns 1 for success and failure alike, unlike the Broadcom one, which
        // returns 0.
        EXPECT_EQ(installLSIPkg(0, nullptr), 1) << c.status;
        EXPECT_EQ(status(), c.status);
        EXPECT_FALSE(std::filesystem::exists(xcu::provider::kPackageDir));
        const BrokerCall &call = broker_.calls.at(0);
        EXPECT_EQ(call.ns, "ilfu/cimv2");
        EXPECT_EQ(text_key(call.path, "SystemCreationClassName"), "ILFU Provider");
        EXPECT_EQ(text_key(call.path, "Name"), "ILFUSoftwareInstallationService");
        EXPECT_EQ(CMGetArgCount(call.in, nullptr), 1u);
        EXPECT_EQ(text_arg(call.in, "URI"), "/var/tmp/ZAV/Qelma/Package/");
    }
    SetUp();
    broker_.refuse_path_of = "ILFU_SoftwareInstallationService";
    EXPECT_EQ(installLSIPkg(0, nullptr), 1);
    EXPECT_EQ(status(), "drv: 54: Error when Create Input Parameter and the installation failed.");
}

// Category and name count together: the same Emulex name goes to one driver under "Fibre" and to
// another under "Fibre Channel". Names are matched with regard to case, so "brocade 815" finds no
// driver and the installer stays null. The name with FC0802 goes to the Qlogic driver without
// naming that vendor.
TEST_F(Facade, TheRunHandsEachAdapterPackageToItsDriver) {
    const struct {
        const char *category, *name;
        PkgInstaller installer;
    } cases[] = {
        {"SAS", "Broadcom MegaRAID", installLSIPkg},
        {"Network", "Broadcom NetXtreme", installBroadcomPkg},
        {"Fibre", "Emulex LPe", installElxFCPkg},
        {"Fibre Channel", "Emulex LPe", installElxCNAPkg},
        {"Network", "Qlogic QLE", installQlgPkg},
        {"Network", "Adapter FC0802", installQlgPkg},
        {"Fibre", "Brocade 815", installBrocadePkg},
        {"Fibre", "brocade 815", nullptr},
    };
    for (const auto &c : cases) {
        SetUp();
        xcu_strcopy(pkgInstance[0].category, TOVA_TEXT_SIZE, c.category);
        xcu_strcopy(pkgInstance[0].name, TOVA_TEXT_SIZE, c.name);
        getPkgProviderName(0);
        EXPECT_EQ(pkgInstance[0].installer, c.installer) << c.name;
    }
}

}  // namespace
