/*
 * Checks Brocade adapter discovery and payload installation against a scripted CMPI broker instead
 * of real hardware. A test fills adapters_ and ports_, the fixture's enumerate callback turns them
 * into instances, and the code under test leaves its results in the global pkgInstance[0].
 * Discovery produces DFN entries, matching turns them into payload rows, and the install loop
 * sends one InstallFromURI call per row until one fails. The tests then compare the record, the
 * unpack calls and the broker calls. Since that state is global, a test with several scenarios
 * calls SetUp() again before each one.
 */
#include <gtest/gtest.h>

#include <cmpimacs.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "provider_test_util.h"
#include "tovaprovider/adapter_update.h"
#include "tovaprovider/brocade_update.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/strcopy.h"

namespace {

using namespace xcu::test;

constexpr char kNs[] = "root/brocade";

// A null member leaves that property out of the instance, which is how the tests model an adapter
// that reports no model or no serial number.
struct Adapter {
    const char *model;
    const char *serial;
};

// The name is the join key: a port belongs to the adapter whose serial equals it. A null member
// again means a missing property.
struct Port {
    const char *name;
    const char *device_id;
};

// Stands in for the Brocade provider. SetUp empties both lists, so a scenario lists just the
// hardware it needs, and a class name outside the three handled ones enumerates as empty.
class Brocade : public DriverTest {
   protected:
    void SetUp() override {
        DriverTest::SetUp();
        adapters_.clear();
        ports_.clear();
        // The callback captures the fixture and reads the lists when the broker is asked, not now,
        // so a test may fill them after SetUp has returned.
        broker_.enumerate = [this](const std::string &class_name) {
            std::vector<CMPIInstance *> out;
            if (class_name == "BROCADE_PhysicalPackage") {
                for (const Adapter &a : adapters_) {
                    out.push_back(instance(kNs, class_name.c_str(), "a",
                                           {{"Model", a.model}, {"SerialNumber", a.serial}}));
                }
            } else if (class_name == "BROCADE_PortController") {
                for (const Port &p : ports_) {
                    out.push_back(instance(kNs, class_name.c_str(), "p",
                                           {{"Name", p.name}, {"DeviceID", p.device_id}}));
                }
            } else if (class_name == "BROCADE_HBASoftwareInstallationService") {
                // Two services are offered so that the choice between them shows: the install test
                // expects the SystemName h2, that of the later one.
                out.push_back(
                    ScriptedBroker::with_key(kNs, class_name.c_str(), "SystemName", "h1"));
                out.push_back(
                    ScriptedBroker::with_key(kNs, class_name.c_str(), "SystemName", "h2"));
            }
            return out;
        };
    }
    // Appends payload rows straight to the record, bypassing discovery and matching, so the
    // install loop can be tested alone. It relies on SetUp having zeroed payloadnum; each row gets
    // the same device.
    static void rows(std::initializer_list<const char *> payloads) {
        for (const char *p : payloads) {
            PayloadDeviceId &row = pkgInstance[0].PayloadDeviceIDArray[pkgInstance[0].payloadnum++];
            xcu_strcopy(row.payload, TOVA_TEXT_SIZE, p);
            xcu_strcopy(row.DeviceID, TOVA_TEXT_SIZE, "dev");
        }
    }

    std::vector<Adapter> adapters_;
    std::vector<Port> ports_;
};

// The result is grouped by adapter and keeps port order within each: S1 gives d1 and d3, then S2
// gives d2 and d4. The join is case-sensitive, so "s1" loses d6. S3 has no model, so d5 is
// dropped, and a port lacking its name or DeviceID yields no entry.
TEST_F(Brocade, DiscoveryListsEveryPortOfEachAdapterWithAModel) {
    adapters_ = {{" BR-815\t ", "S1"}, {nullptr, "S3"}, {"BR-1860", "S2"}, {"BR-x", nullptr}};
    ports_ = {{"S1", "d1"}, {"S2", "d2"}, {"S1", "d3"},    {"S2", "d4"},
              {"S3", "d5"}, {"s1", "d6"}, {"S1", nullptr}, {nullptr, "d7"}};
    getBrocadeDFNDeviceIDArray(0, nullptr);
    EXPECT_EQ(dfn_entries(),
              (std::vector<std::string>{"BR-815=d1", "BR-815=d3", "BR-1860=d2", "BR-1860=d4"}));
    const std::string log = take_debug_log();
    EXPECT_NE(log.find("] DFN raw data from Brocade provider is \" BR-815\t \", to trim it.\n"),
              std::string::npos);
    // The adapter without a model still has its serial number logged, although none of its ports
    // is listed.
    EXPECT_NE(log.find("] SerialNumber  is S3\n"), std::string::npos);
}

TEST_F(Brocade, DiscoveryKeepsWithinTheRecord) {
    // 199 and 200 characters lie on either side of the limit. The longer id is left out as a
    // whole, not cut, so the shorter one becomes entry 0.
    const std::string fits(199, 'd');
    const std::string too_long(200, 'd');
    adapters_ = {{"BR-815", "S1"}};
    ports_ = {{"S1", too_long.c_str()}, {"S1", fits.c_str()}};
    // Port holds bare pointers, so the strings must outlive ports_ entries. The vector has its
    // full size from the start, because growing it could move short strings and leave earlier
    // c_str() pointers dangling.
    std::vector<std::string> ids(60);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = "p" + std::to_string(i);
        ports_.push_back({"S1", ids[i].c_str()});
    }
    getBrocadeDFNDeviceIDArray(0, nullptr);
    ASSERT_EQ(pkgInstance[0].dfnnumber, TOVA_DFN_MAX);
    EXPECT_EQ(pkgInstance[0].DFNDeviceIDArray[0].DeviceID, fits);
    // Entry 0 is the 199-character id, which shifts the others by one: p0 is at index 1 and p48 at
    // index 49.
    EXPECT_STREQ(pkgInstance[0].DFNDeviceIDArray[49].DeviceID, "p48");
}

TEST_F(Brocade, InstallsEachMatchedPayloadOnItsPort) {
    adapters_ = {{"BR-815", "S1"}, {"BR-1860", "S2"}};
    ports_ = {{"S1", "d1"}, {"S2", "d2"}};
    // For BR-815, b.bin has order 1 and a.bin order 2, so b.bin must be installed first despite
    // its later place in the file. Nothing discovered matches OTHER, so x.bin must not be sent.
    minizip::config = payload_config({{"fw/a.bin", "2", {"BR-815"}},
                                      {"fw/b.bin", "1", {"BR-815"}},
                                      {"c.bin", "", {"BR-1860"}},
                                      {"x.bin", "", {"OTHER"}}});
    broker_.methods = {
        {CMPI_RC_OK, "", 0, nullptr}, {CMPI_RC_OK, "", 0, nullptr}, {CMPI_RC_OK, "", 0, nullptr}};
    EXPECT_EQ(installBrocadePkg(0, nullptr), 0);
    EXPECT_EQ(status(), "drv: 50: Package installation successfully.");
    ASSERT_EQ(minizip::calls.size(), 1u);
    EXPECT_EQ(minizip::calls[0].archive, "//var/tmp/pkgs/drv.zip");
    EXPECT_EQ(minizip::calls[0].directory, "/var/tmp/ZAV/Qelma/Package/");
    EXPECT_FALSE(std::filesystem::exists(xcu::provider::kPackageDir));
    const auto installs = calls_of(broker_, "InstallFromURI");
    ASSERT_EQ(installs.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"file:///var/tmp/ZAV/Qelma/Package/fw/b.bin", "d1"},
        {"file:///var/tmp/ZAV/Qelma/Package/fw/a.bin", "d1"},
        {"file:///var/tmp/ZAV/Qelma/Package/c.bin", "d2"}};
    for (size_t i = 0; i < want.size(); ++i) {
        const BrokerCall &call = *installs[i];
        EXPECT_EQ(text_arg(call.in, "URI"), want[i].first);
        EXPECT_EQ(uint16s(call.in, "InstallOptions"), std::vector<unsigned>{4});
        const CMPIData target = CMGetArg(call.in, "Target", nullptr);
        // This is an ASSERT because the lines below read value.ref, which is meaningful only when
        // the argument is a reference.
        ASSERT_EQ(target.type, CMPI_ref);
        EXPECT_EQ(text_key(target.value.ref, "DeviceID"), want[i].second);
        EXPECT_EQ(text_key(target.value.ref, "CreationClassName"), "BROCADE_PortController");
        EXPECT_EQ(text_key(target.value.ref, "SystemCreationClassName"), "BROCADE_ComputerSystem");
        EXPECT_EQ(text_key(target.value.ref, "SystemName"), "h2");
        EXPECT_EQ(call.ns, kNs);
        EXPECT_EQ(call.class_name, "BROCADE_HBASoftwareInstallationService");
        EXPECT_EQ(text_key(call.path, "SystemName"), "h2");
        EXPECT_EQ(text_key(call.path, "Name"), "Brocade Adapter Software Update Service");
        EXPECT_EQ(text_key(call.path, "SystemCreationClassName"), "BROCADE_ComputerSystem");
    }
}

TEST_F(Brocade, WithoutAdaptersOrPayloadsNothingIsInstalled) {
    adapters_ = {{"BR-815", "S1"}};
    // S9 matches no adapter serial, so discovery ends with no entries and the installer returns
    // 4098 before unpacking anything.
    ports_ = {{"S9", "d1"}};
    EXPECT_EQ(installBrocadePkg(0, nullptr), 4098);
    EXPECT_EQ(status(), "drv: 57: No driver file name that need to be update.\n");
    EXPECT_TRUE(minizip::calls.empty());

    // Matching fails (the archive gave no configuration): no status, the work
    // directory stays.
    SetUp();
    adapters_ = {{"BR-815", "S1"}};
    ports_ = {{"S1", "d1"}};
    // SetUp cleared the configuration, so Minizip succeeds and makes the image directory but
    // writes no payload.xml there.
    EXPECT_EQ(installBrocadePkg(0, nullptr), 0);
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(std::filesystem::exists(xcu::provider::kPackageDir));

    // Matching finds no payload for the adapter: installed, with nothing to do.
    SetUp();
    adapters_ = {{"BR-815", "S1"}};
    ports_ = {{"S1", "d1"}};
    minizip::config = payload_config({{"x.bin", "", {"OTHER"}}});
    EXPECT_EQ(installBrocadePkg(0, nullptr), 0);
    EXPECT_EQ(status(), "drv: 50: Package installation successfully.");
    EXPECT_TRUE(calls_of(broker_, "InstallFromURI").empty());
}

TEST_F(Brocade, TheFirstFailedPayloadEndsTheLoopWithItsStatus) {
    const struct {
        // Answer to the second of three calls. The installs field then tells how far the loop got:
        // 3 when it ran through, 2 when the second answer stopped it.
        MethodAnswer second;
        int installs;
        std::string status;
    } cases[] = {
        {{CMPI_RC_OK, "", 0, nullptr}, 3, "drv: 50: Package installation successfully."},
        {{CMPI_RC_OK, "", 1, nullptr},
         2,
         "drv: 54: Error when Create Input Parameter and the installation failed."},
        {{CMPI_RC_OK, "", 4097, nullptr}, 2, "drv: 58: Unsupported Target Type."},
        {{CMPI_RC_OK, "", 4107, nullptr}, 2, "drv: 55: The path or file does not exist."},
        {{CMPI_RC_OK, "", 4096, nullptr}, 2, "drv: 57: Package installation error happened."},
        {{CMPI_RC_ERR_FAILED, "flash busy", 0, nullptr},
         2,
         "drv: 57: Package installation error happened."},
        // An answer without a value is no installation.
        {{CMPI_RC_OK, "", std::nullopt, nullptr},
         2,
         "drv: 57: Package installation error happened."},
    };
    for (const auto &c : cases) {
        SetUp();
        rows({"a.bin", "b.bin", "c.bin"});
        // The first and third answers succeed, so a wrong status or call count can come only from
        // the handling of the second.
        broker_.methods = {{CMPI_RC_OK, "", 0, nullptr}, c.second, {CMPI_RC_OK, "", 0, nullptr}};
        EXPECT_EQ(installBrcdFCpayload(0, nullptr), c.installs == 3 ? 0 : 1) << c.status;
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(calls_of(broker_, "InstallFromURI").size(), static_cast<size_t>(c.installs));
        // The broker's own message reaches the debug log when the call itself fails; the status
        // text does not carry it.
        if (c.second.rc != CMPI_RC_OK) {
            EXPECT_NE(take_debug_log().find("] Package installation error message: flash busy\n"),
                      std::string::npos);
        }
    }
}

TEST_F(Brocade, APathTheBrokerCannotMakeIsAnInputParameterError) {
    // Both the service path and the target path are built before the call, so refusing either one
    // must give the same status and send nothing.
    for (const char *refused :
         {"BROCADE_HBASoftwareInstallationService", "BROCADE_PortController"}) {
        SetUp();
        rows({"a.bin"});
        broker_.refuse_path_of = refused;
        EXPECT_EQ(installBrcdFCpayload(0, nullptr), 1) << refused;
        EXPECT_EQ(status(),
                  "drv: 54: Error when Create Input Parameter and the installation failed.");
        EXPECT_TRUE(calls_of(broker_, "InstallFromURI").empty());
    }
}

}  // namespace
