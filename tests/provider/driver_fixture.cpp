/*
 * Provides the setup and helpers the adapter driver tests share, including a Minizip with C
 * linkage that takes the place of real unpacking. SetUp puts the globals the drivers work on into
 * a known state and publishes the scripted broker to them. When a driver then unpacks its package,
 * Minizip records the arguments and writes the test's configuration where payload matching reads
 * it. The remaining helpers build broker instances and turn records and arguments into values that
 * are easy to compare.
 */
#include "driver_fixture.h"

#include <cmpimacs.h>

#include <cstring>
#include <filesystem>

#include "provider_test_util.h"
#include "time_fake.h"
#include "tovaprovider/adapter_update.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/strcopy.h"
#include "xcunative/objects.h"

namespace xcu::test {

namespace minizip {

// Globals, because Minizip is a plain C function with no access to the fixture. reset() must run
// between scenarios, or calls and configuration carry over.
std::vector<Call> calls;
int result = 0;
std::string config;

void reset() {
    calls.clear();
    result = 0;
    config.clear();
}

}  // namespace minizip

std::string payload_config(const std::vector<PayloadFit> &payloads) {
    std::string text = "<?xml version=\"1.0\"?>\n<updateConfiguration>\n";
    for (const PayloadFit &p : payloads) {
        // The file name stays on the tag's line and each DFN gets its own line, because the
        // configuration is parsed line by line.
        text += p.order.empty() ? "  <payload>" : "  <payload order=\"" + p.order + "\">";
        text += p.file + "\n";
        for (const std::string &dfn : p.dfns) {
            text += "    <applicability type=\"DFN\">" + dfn + "</applicability>\n";
        }
        text += "  </payload>\n";
    }
    return text + "</updateConfiguration>\n";
}

CMPIInstance *instance(const char *ns, const char *class_name, const char *id, Props props) {
    CMPIObjectPath *op = native_new_CMPIObjectPath(ns, class_name, nullptr);
    // The key is added before the instance is made from the path, so that the instance's path
    // carries it. The caller receives the instance; the path is released here.
    CMAddKey(op, "Id", id, CMPI_chars);
    CMPIInstance *inst = native_new_CMPIInstance(op, nullptr);
    CMRelease(op);
    for (const auto &[name, value] : props) {
        if (value != nullptr) {
            CMSetProperty(inst, name, value, CMPI_chars);
        }
    }
    return inst;
}

// The pointers refer into broker.calls, so they hold only until another call is recorded or the
// broker is reset.
std::vector<const BrokerCall *> calls_of(const ScriptedBroker &broker, const std::string &method) {
    std::vector<const BrokerCall *> found;
    for (const BrokerCall &call : broker.calls) {
        if (call.method == method) {
            found.push_back(&call);
        }
    }
    return found;
}

std::vector<std::string> dfn_entries() {
    std::vector<std::string> out;
    for (int i = 0; i < pkgInstance[0].dfnnumber; ++i) {
        const DfnDeviceId &entry = pkgInstance[0].DFNDeviceIDArray[i];
        out.push_back(std::string(entry.DFN) + "=" + entry.DeviceID);
    }
    return out;
}

std::vector<unsigned> uint16s(const CMPIArgs *args, const char *name) {
    std::vector<unsigned> values;
    const CMPIData data = CMGetArg(args, name, nullptr);
    // A missing argument, another type or a null array all give an empty list, so a comparison
    // fails cleanly instead of reading the wrong union member.
    if (data.type != CMPI_uint16A || data.value.array == nullptr) {
        return values;
    }
    const CMPICount n = CMGetArrayCount(data.value.array, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        values.push_back(CMGetArrayElementAt(data.value.array, i, nullptr).value.uint16);
    }
    return values;
}

void DriverTest::SetUp() {
    xcu::testbed::time_fake::reset();
    minizip::reset();
    broker_.reset();
    ZAV_VMWarePackageInstallationBroker = broker_.broker();
    // Zeroing the table also sets the DFN and payload counts to 0, on which tests that append rows
    // depend.
    std::memset(pkgInstance, 0, sizeof pkgInstance);
    pkgnum = 1;
    is_async_install = 0;
    // The base name "drv" is the prefix of the status texts the tests expect.
    xcu_strcopy(pkgInstance[0].xmlURI, TOVA_TEXT_SIZE, "file:///var/tmp/pkgs/drv.xml");
    xcu_strcopy(pkgInstance[0].localFile, TOVA_TEXT_SIZE, "file:///var/tmp/pkgs/drv.zip");
    // Some scenarios leave the package directory behind, and others check whether it exists, so
    // each must start without it.
    std::filesystem::remove_all(xcu::provider::kPackageDir);
    take_debug_log();
}

// The broker is a member of the fixture and dies with it, so the global pointer must not outlive
// the test.
void DriverTest::TearDown() { ZAV_VMWarePackageInstallationBroker = nullptr; }

std::string DriverTest::status() { return pkgInstance[0].status; }

}  // namespace xcu::test

// The unpacking the tests control: only the payload configuration appears.
extern "C" int Minizip(const char *archive, const char *directory) {
    using namespace xcu::test::minizip;
    calls.push_back({archive, directory});
    // A nonzero result leaves the directory untouched, as a failed unpacking. With 0 and no
    // configuration, only the empty image directory appears.
    if (result == 0) {
        const std::filesystem::path image = std::filesystem::path(directory) / "image";
        std::filesystem::create_directories(image);
        if (!config.empty()) {
            xcu::test::write_file((image / "payload.xml").string(), config);
        }
    }
    return result;
}
