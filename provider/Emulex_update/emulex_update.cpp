/*
 * Updates Emulex Fibre Channel and converged network adapters through their CIM provider. One set
 * of install functions serves both, with a Driver constant supplying the service and target
 * classes, the log texts and the few differences in behaviour. A package install discovers devices
 * into the shared pkgInstance record, unpacks the package, matches payloads to devices, installs
 * the resulting rows and removes the unpacked directory. The order matters: the device list must
 * be filled before payloads can be matched, and payloads unpacked before they can be installed.
 * Entry points that take a package index check it before touching the record.
 */
#include "tovaprovider/emulex_update.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tovaprovider/adapter_update.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/descriptor.h"
#include "tovaprovider/text_helpers.h"
#include "xcu/c_guard.h"

namespace xcu::provider {

namespace {

constexpr char kNamespace[] = "root/emulex";
constexpr char kSystem[] = "OMC_UnitaryComputerSystem";
constexpr char kCnaPort[] = "ELXUCNA_EthernetPort";

// The port identities one converged-adapter discovery remembers.
constexpr size_t kIdentityMax = 256;
// In bytes and inclusive: an identity of 255 is remembered, one of 256 is refused.
constexpr size_t kIdentityLengthMax = 255;

// Each row gives an install result, the package status code for it and the message. Result 1 is
// also what install_one returns when it cannot build its paths or arguments, hence that row's
// text.
constexpr ResultStatus kResultTexts[] = {
    {1, 54, "Error when create input parameter and the installation failed."},
    {4097, 58, "Unsupported target type."},
    {4107, 55, "The path or file does not exist."},
};

// What tells the two drivers apart; the functions are written once.
struct Driver {
    const char *line_end;  // of the entry and exit lines
    const char *package_fn;
    const char *discovery_fn;
    const char *loop_fn;
    const char *single_fn;
    const char *no_driver_text;
    const char *loop_failure;
    // Used both as the class of the service path and as its CreationClassName key, while
    // service_name is the Name key. The two differ for kFc and are equal for kCna.
    const char *service;
    const char *service_name;
    const char *service_made;
    const char *target;
    bool unpack_failure_is_result;  // else a failed unpacking gives 0
};

// The values are positional and nearly all of them strings, so two swapped lines would still
// compile. Keep them in the order of Driver's fields.
constexpr Driver kFc{".\n",
                     "installElxFCPkg",
                     "get_elxfc_dfn_devid",
                     "install_elxfc_payload",
                     "install_one_elxfc_payload",
                     kNoDriverLineText,
                     "Error return from install_one_elxfc_payload(): ",
                     "ELXHBA_SoftwareInstallationService",
                     "ELXHBA_FCSoftwareInstallationService",
                     "Succeed in creating ELXHBA_SoftwareInstallationService.\n",
                     "ELXHBA_FCPort",
                     false};

constexpr Driver kCna{"\n",
                      "installElxCNAPkg",
                      "get_elxcna_dfn_devid",
                      "install_elxcna_payload",
                      "install_one_elxcna_payload",
                      kNoDriverText,
                      "install_one_elxcna_payload() failed: ",
                      "ELXUCNA_SoftwareInstallationService",
                      "ELXUCNA_SoftwareInstallationService",
                      "Succeed in creating ELXUCNA_SoftwareInstallationService\n",
                      kCnaPort,
                      true};

// An entry line with no matching exit line in the log shows an early return, as install_one and
// install_package make when a step fails.
void enter(const Driver &d, const char *fn) { log_line(std::string("--> ") + fn + d.line_end); }
void leave(const Driver &d, const char *fn) { log_line(std::string("<-- ") + fn + d.line_end); }

// The line is logged after the entry is accepted, so the log does not list devices that the record
// refused.
bool add_logged_entry(PkgRecord &record, const std::string &dfn, const std::string &device_id) {
    if (!add_dfn_entry(record, dfn, device_id)) {
        return false;
    }
    log_line("DFN = " + dfn + ", DeviceID = " + device_id + "\n");
    return true;
}

void find_fc_devices(PkgRecord &record, const CMPIContext *ctx) {
    log_line("--> get_elxfc_dfn_devid.\n");
    const auto instances = enumerate(ctx, kNamespace, "ELXHBA_VitalProductData");
    // The count restarts before entries are added, so a repeated discovery does not count on from
    // the last one.
    record.dfnnumber = 0;
    if (!instances) {
        log_line("enumerateInstances() returns NULL.\n");
    }
    // FieldV2 serves as the DFN and InstanceID as the device ID. An instance lacking either is
    // skipped without ending the walk. FieldV2 is passed on as read, whereas the converged-adapter
    // path trims its part number first.
    for_each_instance(instances.get(), [&](const CMPIInstance *vpd) {
        const std::optional<std::string> dfn = property_of(vpd, "FieldV2");
        const std::optional<std::string> device_id = property_of(vpd, "InstanceID");
        if (dfn && device_id) {
            add_logged_entry(record, *dfn, *device_id);
        }
    });
    log_line("<-- get_elxfc_dfn_devid.\n");
}

// Element 0 of the port's OtherIdentifyingInfo: the identity of its adapter port.
std::optional<std::string> identity_of(const CMPIInstance *port) {
    // A missing property, a value that is no array, a null array and an empty one all give no
    // identity, since none of them has an element 0 to read. find_cna_devices then passes the port
    // over.
    const CMPIData info = CMGetProperty(port, "OtherIdentifyingInfo", nullptr);
    log_line("after get OtherIdentifyingInfo\n");
    std::optional<std::string> identity;
    if ((info.type & CMPI_ARRAY) != 0 && info.state == CMPI_goodValue &&
        info.value.array != nullptr && CMGetArrayCount(info.value.array, nullptr) > 0) {
        identity = string_of(CMGetArrayElementAt(info.value.array, 0, nullptr));
    }
    log_line("after get OtherIdentifyingInfo[0]\n");
    log_line("ELXUCNA_EthernetPort.OtherIdentifyingInfo[0] = " + shown(identity) + "\n");
    return identity;
}

// Remembers a new identity; false for one already handled and for one the
// list cannot hold, whose port is then passed over too.
bool first_of_identity(std::vector<std::string> &handled, const std::string &identity) {
    if (std::find(handled.begin(), handled.end(), identity) != handled.end()) {
        return false;
    }
    // Tested after the duplicate search, so a known identity stays a plain duplicate even when the
    // list is full. Accepting an identity without remembering it would let a later port with the
    // same one add its adapter port again.
    if (identity.size() > kIdentityLengthMax || handled.size() >= kIdentityMax) {
        log_line("The port identity cannot be remembered: the port is passed over.\n");
        return false;
    }
    handled.push_back(identity);
    return true;
}

// The entry of one Ethernet port through its connector and card; false when
// the port gives none.
bool add_cna_port(PkgRecord &record, const CMPIContext *ctx, const CMPIInstance *port) {
    // Two associations lead from the port to its part number: port to connector through
    // CIM_Realizes, then connector to card through CIM_Container. The first instance found at each
    // step is used. A failed association and an empty one both end the search, but the log line
    // appears just for the failed one.
    const auto connectors = associated(ctx, port, "CIM_Realizes", "ELXUCNA_PhysicalConnector");
    if (!connectors) {
        log_line("Association to ELXUCNA_PhysicalConnector returned NULL.\n");
        return false;
    }
    const CMPIInstance *connector = first_instance(connectors.get());
    if (connector == nullptr) {
        return false;
    }
    log_line("ELXUCNA_PhysicalConnector instance found.\n");
    const auto cards = associated(ctx, connector, "CIM_Container", "ELXUCNA_Card");
    if (!cards) {
        log_line("Association to ELXUCNA_Card returned NULL.\n");
        return false;
    }
    const CMPIInstance *card = first_instance(cards.get());
    if (card == nullptr) {
        return false;
    }
    log_line("ELXUCNA_Card instance found.\n");
    const std::optional<std::string> part = property_of(card, "PartNumber");
    log_line("DFN raw data from elx provider is \"" + shown(part) + "\", to trim it.\n");
    // An absent part number stays absent instead of becoming an empty DFN, so the final test adds
    // no entry for it.
    const std::optional<std::string> dfn = part ? std::optional(trimmed(*part)) : std::nullopt;
    log_line("DFN after trim is \"" + shown(dfn) + "\"\n");
    // Read from the port, not from the card, because the port class is the install target and
    // DeviceID is one of that target's keys.
    const std::optional<std::string> device_id = property_of(port, "DeviceID");
    return dfn && device_id && add_logged_entry(record, *dfn, *device_id);
}

void find_cna_devices(PkgRecord &record, const CMPIContext *ctx) {
    log_line("--> get_elxcna_dfn_devid\n");
    const auto ports = enumerate(ctx, kNamespace, kCnaPort);
    // Cleared before the null test, so a failed enumeration leaves 0 devices and install_package
    // reports that there is no driver.
    record.dfnnumber = 0;
    if (!ports) {
        log_line("enumerateInstances() returns NULL.\n");
        log_line("<-- get_elxcna_dfn_devid\n");
        return;
    }
    log_line("enumerateInstances() returns NOT NULL.\n");
    // Lives for one discovery, so a new run starts with no identity handled.
    std::vector<std::string> handled;
    for_each_instance(ports.get(), [&](const CMPIInstance *port) {
        log_line("1 ELXUCNA_EthernetPort instance \n");
        const std::optional<std::string> instance_id = property_of(port, "InstanceID");
        if (!instance_id) {
            log_line("InstanceID == NULL\n");
            return;
        }
        log_raw("InstanceID !=NULL, " + *instance_id + "\n");
        log_line("ELXUCNA_EthernetPort.InstanceID = " + *instance_id + "\n");
        const std::optional<std::string> identity = identity_of(port);
        // Ports that share an identity stand for one adapter port, and the first of them gives the
        // entry. The identity counts as handled from here on, whether or not the port then yields
        // one.
        if (!identity || !first_of_identity(handled, *identity)) {
            return;
        }
        if (!add_cna_port(record, ctx, port)) {
            log_line("DFN == NULL\n");
        }
    });
    log_raw("\npkgInstance[pkg_idx].dfnnumber = " + std::to_string(record.dfnnumber) + "\n");
    log_raw("\n");
    log_line("<-- get_elxcna_dfn_devid\n");
}

// Returns the service's result for one payload on one device, or 1 when the service path, the
// arguments or the target path cannot be built. No package record is touched, so status reporting
// is left to the caller.
int install_one(const Driver &d, const CMPIContext *ctx, const char *payload,
                const char *device_id) {
    enter(d, d.single_fn);
    // Fetched first because the service path and the target path both carry this name as their
    // SystemName key. The callback just logs the value.
    const std::string system = system_name_of(ctx, kNamespace, d.service, [&](const auto &v) {
        log_line(std::string(d.service) + ".SystemName = " + v + "\n");
    });
    const auto service = path_with_keys(kNamespace, d.service,
                                        {{"SystemCreationClassName", kSystem},
                                         {"SystemName", system.c_str()},
                                         {"CreationClassName", d.service},
                                         {"Name", d.service_name}});
    if (!service) {
        return 1;
    }
    log_line(d.service_made);
    const auto in = new_args();
    const auto out = new_args();
    // Constructing a std::string from a null pointer is undefined, so a null device ID becomes an
    // empty one; the payload below is treated the same way.
    const std::string device = device_id != nullptr ? device_id : "";
    const auto target = path_with_keys(kNamespace, d.target,
                                       {{"SystemCreationClassName", kSystem},
                                        {"SystemName", system.c_str()},
                                        {"CreationClassName", d.target},
                                        {"DeviceID", device.c_str()}});
    if (!in || !out || !target) {
        return 1;
    }
    log_line(std::string("Succeed in creating ") + d.target + ": SystemName = " + system +
             ", DeviceID = " + device + "\n");
    CMPIObjectPath *target_ref = target.get();
    // A CMPI_ref argument is passed as the address of the pointer, which is why target_ref has to
    // be a variable. Ownership stays with target, which must live until the call has been made.
    CMAddArg(in.get(), "Target", &target_ref, CMPI_ref);
    const std::string uri = payload_uri_of(payload != nullptr ? payload : "");
    CMAddArg(in.get(), "URI", uri.c_str(), CMPI_chars);
    log_line("To install package: " + uri + "\n");
    const Invocation call = invoke(ctx, service.get(), "InstallFromURI", in.get(), out.get());
    // A failed call does not return here: it is logged, still reaches the exit line, and result_of
    // makes a number of it as it does of a successful one.
    if (!call.ok) {
        log_line("Package installation error message: " + call.message + "\n");
    } else {
        log_line("CBInvokeMethod() return code: " + std::to_string(call.logged_value()) + "\n");
    }
    leave(d, d.single_fn);
    return static_cast<int>(result_of(call));
}

int install_rows(const Driver &d, int pkgIdx, const CMPIContext *ctx) {
    enter(d, d.loop_fn);
    const int result =
        install_payload_rows(pkgIdx, kResultTexts, [&](int i, const PayloadDeviceId &row) {
            log_line("Install Emulex " + std::to_string(i) + " package. Payload path: " +
                     row.payload + ", Device ID: " + row.DeviceID + "\n");
            const int one = install_one(d, ctx, row.payload, row.DeviceID);
            if (one != 0) {
                log_line(d.loop_failure + std::to_string(one) + "\n");
            }
            return one;
        });
    leave(d, d.loop_fn);
    return result;
}

int install_package(const Driver &d, int pkgIdx, const CMPIContext *ctx,
                    void (*discover)(int, const CMPIContext *)) {
    // This must be a reference, not a copy: discover writes to the same pkgInstance entry, and the
    // dfnnumber test below has to see what it found.
    const PkgRecord &record = pkgInstance[pkgIdx];
    enter(d, d.package_fn);
    discover(pkgIdx, ctx);
    // Leaving before the unpacking means there is no package directory to remove on this path.
    if (record.dfnnumber <= 0) {
        return report_no_driver(pkgIdx, d.no_driver_text);
    }
    log_line(std::string("tmpDestinationPath = ") + record.localFile + "\n");
    const std::optional<std::string> archive = archive_name_of(record.localFile);
    if (archive) {
        log_line("Effective path: " + *archive + "\n");
    }
    // A path that yields no archive name is handled like an unpacking that failed with -1: kCna
    // then returns -1, while kFc returns 0.
    const int unpacked = archive ? unpack_package(*archive) : -1;
    if (unpacked != 0) {
        log_line("Minizip() failed: " + std::to_string(unpacked) + "\n");
        return d.unpack_failure_is_result ? unpacked : 0;
    }
    log_line("Minizip() successfully.\n");
    // Here 0 means failure, the reverse of the unpacking and removal calls around it.
    if (parsePayloadDeviceIDArray(pkgIdx) == 0) {
        log_line("parsePayloadDeviceIDArray() failed.\n");
        return 0;
    }
    if (install_rows(d, pkgIdx, ctx) == 1) {
        log_line(std::string(d.loop_fn) + " firmware failed.\n");
    }
    // This result becomes the function's own. The outcome of the rows is logged above and does not
    // change the value returned.
    const int removed = util_remove_file(kPackageDir);
    log_line(removed != 0 ? "util_remove_file() failed.\n" : "util_remove_file() successfully.\n");
    leave(d, d.package_fn);
    return removed;
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;

// An index out of range leaves the records untouched, and the caller gets no sign of it beyond an
// unchanged dfnnumber.
extern "C" void get_elxfc_dfn_devid(int pkgIdx, const CMPIContext *ctx) {
    xcu::c_guard([&] {
        if (valid_pkg_index(pkgIdx)) {
            find_fc_devices(pkgInstance[pkgIdx], ctx);
        }
    });
}

extern "C" void get_elxcna_dfn_devid(int pkgIdx, const CMPIContext *ctx) {
    xcu::c_guard([&] {
        if (valid_pkg_index(pkgIdx)) {
            find_cna_devices(pkgInstance[pkgIdx], ctx);
        }
    });
}

// There is no package index to check: one payload goes to one device, and pkgInstance is not used.
extern "C" int install_one_elxfc_payload(const CMPIContext *ctx, const char *payload,
                                         const char *DeviceID) {
    return xcu::c_guard(1, [&] { return install_one(kFc, ctx, payload, DeviceID); });
}

extern "C" int install_one_elxcna_payload(const CMPIContext *ctx, const char *payload,
                                          const char *DeviceID) {
    return xcu::c_guard(1, [&] { return install_one(kCna, ctx, payload, DeviceID); });
}

// An index out of range gives 1, the same value install_one uses for a request it could not build.
// The rows must already have been matched, since no discovery or parsing happens here.
extern "C" int install_elxfc_payload(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(
        1, [&] { return valid_pkg_index(pkgIdx) ? install_rows(kFc, pkgIdx, ctx) : 1; });
}

extern "C" int install_elxcna_payload(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(
        1, [&] { return valid_pkg_index(pkgIdx) ? install_rows(kCna, pkgIdx, ctx) : 1; });
}

// Passes the exported discovery function, which checks the index and applies its own guard again,
// so the same discovery runs whether it is called from here or from outside.
extern "C" int installElxFCPkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        return valid_pkg_index(pkgIdx) ? install_package(kFc, pkgIdx, ctx, get_elxfc_dfn_devid) : 1;
    });
}

extern "C" int installElxCNAPkg(int pkgIdx, const CMPIContext *ctx) {
    return xcu::c_guard(1, [&] {
        return valid_pkg_index(pkgIdx) ? install_package(kCna, pkgIdx, ctx, get_elxcna_dfn_devid)
                                       : 1;
    });
}
