/*
 * Updates Brocade adapters through their CIM installation service. installBrocadePkg first has
 * getBrocadeDFNDeviceIDArray fill the record's DFN list by pairing adapters with ports, then
 * unpacks the package and has parsePayloadDeviceIDArray prepare the payload rows.
 * installBrcdFCpayload walks those rows and calls installSingleBrcdFCpayload for each one until a
 * result is not 0. The steps share the package record at pkgIdx, so their order matters: the
 * device list comes before the parsing, and the parsing before the install.
 */
#include "tovaprovider/brocade_update.h"

#include <string>
#include <vector>

#include "tovaprovider/adapter_update.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/descriptor.h"
#include "xcu/c_guard.h"

namespace xcu::provider {

namespace {

constexpr char kNamespace[] = "root/brocade";
constexpr char kAdapter[] = "BROCADE_PhysicalPackage";
constexpr char kPort[] = "BROCADE_PortController";
constexpr char kService[] = "BROCADE_HBASoftwareInstallationService";
constexpr char kSystem[] = "BROCADE_ComputerSystem";
// InstallOptions value 4: Install.
constexpr CMPIUint16 kInstall = 4;

// Maps an InstallFromURI result to the status code and text to record, so 4107 is reported as 55.
// A non-zero result that is not listed here falls back to 57 in status_of_result.
constexpr ResultStatus kResultTexts[] = {
    {1, 54, "Error when Create Input Parameter and the installation failed."},
    {4097, 58, "Unsupported Target Type."},
    {4107, 55, "The path or file does not exist."},
};

// Both properties are optional because a provider may leave them out; add_ports_of skips a port
// that lacks either one.
struct Port {
    std::optional<std::string> name;
    std::optional<std::string> device_id;
};

// The ports of one enumeration, read once and compared with every adapter.
std::vector<Port> ports_of(CMPIEnumeration *instances) {
    std::vector<Port> ports;
    for_each_instance(instances, [&](const CMPIInstance *port) {
        ports.push_back({property_of(port, "Name"), property_of(port, "DeviceID")});
    });
    return ports;
}

// Adds one DFN entry per port whose Name equals the adapter's SerialNumber. An adapter with serial
// "S1" and two ports named "S1" gives two entries with the same DFN and different device ids.
void add_ports_of(PkgRecord &record, const CMPIInstance *adapter, const std::vector<Port> &ports) {
    const std::optional<std::string> model = property_of(adapter, "Model");
    log_line("DFN raw data from Brocade provider is \"" + shown(model) + "\", to trim it.\n");
    // The model is trimmed because it is stored as the DFN; a missing model stays missing and does
    // not turn into an empty DFN.
    const std::optional<std::string> dfn = model ? std::optional(trimmed(*model)) : std::nullopt;
    log_line("DFN after trim is \"" + shown(dfn) + "\"\n");
    const std::optional<std::string> serial = property_of(adapter, "SerialNumber");
    log_line("SerialNumber  is " + shown(serial) + "\n");
    if (!dfn) {
        return;
    }
    for (const Port &port : ports) {
        log_line("PortName  is " + shown(port.name) + "\n");
        // A missing name or serial never counts as a match, so two absent values do not pair up.
        if (!port.name || !serial || *port.name != *serial) {
            continue;
        }
        log_line("find the supported deviceid.");
        log_line("Port DeviceId  is " + shown(port.device_id) + "\n");
        // Logged only if the entry was stored; add_dfn_entry refuses a full list and texts that
        // are too long.
        if (port.device_id && add_dfn_entry(record, *dfn, *port.device_id)) {
            log_line(*dfn);
            log_line(*port.device_id);
        }
    }
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;

extern "C" void getBrocadeDFNDeviceIDArray(int pkgIdx, const CMPIContext *ctx) {
    xcu::c_guard([&] {
        if (!valid_pkg_index(pkgIdx)) {
            return;
        }
        PkgRecord &record = pkgInstance[pkgIdx];
        log_line("Enter getBrocadeDFNDeviceIDArray.\n");
        // Cleared before the enumerations, so a repeated call rebuilds the list instead of
        // extending it, and a failed enumeration leaves 0, which installBrocadePkg reports as no
        // driver.
        record.dfnnumber = 0;
        const auto adapters = enumerate(ctx, kNamespace, kAdapter);
        const auto port_instances = enumerate(ctx, kNamespace, kPort);
        if (!adapters || !port_instances) {
            return;
        }
        const std::vector<Port> ports = ports_of(port_instances.get());
        for_each_instance(adapters.get(), [&](const CMPIInstance *adapter) {
            add_ports_of(record, adapter, ports);
        });
    });
}

// Installs one payload on one port and returns the provider's result, where 0 means success. A
// failed preparation step returns 1, which kResultTexts turns into status 54.
extern "C" int installSingleBrcdFCpayload(const CMPIContext *ctx, const char *payload,
                                          const char *DeviceID) {
    return xcu::c_guard(1, [&] {
        log_line("Enter installSingleBrcdFCpayload.\n");
        const std::string system = system_name_of(ctx, kNamespace, kService, [](const auto &v) {
            log_value("Brocade SystemName = ", v);
        });
        // These four keys select the service instance. The system name comes from enumerating that
        // same class and is used again as a key of the target port.
        const auto service = path_with_keys(kNamespace, kService,
                                            {{"CreationClassName", kService},
                                             {"SystemName", system.c_str()},
                                             {"Name", "Brocade Adapter Software Update Service"},
                                             {"SystemCreationClassName", kSystem}});
        if (!service) {
            return 1;
        }
        log_line("Create BROCADE_HBASoftwareInstallationService successfully.\n");
        const auto in = new_args();
        const auto out = new_args();
        if (!in || !out) {
            return 1;
        }
        log_line("+++passing IN InstallOptions argument - type uint16[].\n");
        log_line("+++Setting InstallOptions element - Update.");
        add_install_options(in.get(), kInstall);
        log_line("+++Adding InstallOptions to argument array.\n");
        log_line("+++passing IN Target argument - type ref.\n");
        // The target is a port, not the whole adapter, so a row's DeviceID decides which port is
        // updated. A null id becomes an empty key value.
        const auto target = path_with_keys(kNamespace, kPort,
                                           {{"CreationClassName", kPort},
                                            {"DeviceID", DeviceID != nullptr ? DeviceID : ""},
                                            {"SystemCreationClassName", kSystem},
                                            {"SystemName", system.c_str()}});
        if (!target) {
            log_line("Create BROCADE_PortController failed.\n");
            return 1;
        }
        log_line("Create BROCADE_PortController sucessfully.\n");
        CMPIObjectPath *target_ref = target.get();
        CMAddArg(in.get(), "Target", &target_ref, CMPI_ref);
        const std::string uri = payload_uri_of(payload != nullptr ? payload : "");
        CMAddArg(in.get(), "URI", uri.c_str(), CMPI_chars);
        log_value("To install package...", uri);
        const Invocation call = invoke(ctx, service.get(), "InstallFromURI", in.get(), out.get());
        log_install_call(call);
        // The message is only logged. The failure reaches the caller through result_of, which
        // returns kBrokerError when the call did not succeed.
        if (!call.ok) {
            log_value("Package installation error message: ", call.message);
        }
        return static_cast<int>(result_of(call));
    });
}

// Returns 0 when the rows are done and 1 at the first failure. The package status has been written
// by then, except when the index is invalid.
extern "C" int installBrcdFCpayload(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 1;
        }
        log_line("Enter installBrcdFCpayload.\n");
        return install_payload_rows(pkgIdx, kResultTexts, [&](int i, const PayloadDeviceId &row) {
            log_line("Install Brocade " + std::to_string(i) + " package. Payload path: " +
                     row.payload + ", Device ID: " + row.DeviceID + "\n");
            return installSingleBrcdFCpayload(ctx, row.payload, row.DeviceID);
        });
    });
}

extern "C" int installBrocadePkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        if (!valid_pkg_index(pkgIdx)) {
            return 1;
        }
        // A reference, not a copy: the dfnnumber tested below is the one the next call writes.
        const PkgRecord &record = pkgInstance[pkgIdx];
        log_line("InstallBrocadePkg.\n");
        getBrocadeDFNDeviceIDArray(pkgIdx, ctx);
        if (record.dfnnumber <= 0) {
            return report_no_driver(pkgIdx, kNoDriverLineText);
        }
        log_line(record.localFile);
        log_line("\n");
        // Unpacking has to come before the parsing and the install, since the payload URIs point
        // into the package directory.
        unpack_local_file(record.localFile);
        log_line("after minizip.\n");
        log_line(record.localFile);
        log_line("\n");
        // A result of 0 from the parser ends the update here, before any install call and before
        // the package directory is removed.
        if (parsePayloadDeviceIDArray(pkgIdx) == 0) {
            return 0;
        }
        log_line("before install the payload.\n");
        log_line(record.localFile);
        // A failed install does not return early, so the package directory is still removed. The
        // failure itself is kept in the package status, while the return value comes from the
        // removal.
        if (installBrcdFCpayload(pkgIdx, ctx) == 1) {
            log_line("install brocade firmware failed.\n");
        }
        return remove_package_dir();
    });
}
