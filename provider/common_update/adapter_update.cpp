/*
 * Shared steps for adapter updates that go through the CMPI broker: unpacking a package,
 * collecting device ids, walking CIM instances, invoking a method and recording the outcome.
 * Enumerations come back as owned pointers, possibly null, and for_each_instance accepts null, so
 * callers can chain the two without a check. An update ends in install_payload_rows, which runs a
 * caller's install function per payload row and translates the first non-zero result with
 * status_of_result. Broker failures and missing return values are folded into kBrokerError by
 * result_of.
 */
#include "tovaprovider/adapter_update.h"

#include <unzipfile.h>

#include <algorithm>
#include <cstring>

#include "tovaprovider/debug_log.h"
#include "tovaprovider/text_helpers.h"
#include "xcu/strcopy.h"

namespace xcu::provider {

// Records status 57 with the caller's text and returns kBrokerError, so a caller can report and
// leave in one statement.
int report_no_driver(int pkgIdx, const char *text) {
    log_line("Error: No driver file name that need to be update.\n");
    update_Pkg_Install_status(pkgIdx, 57, text);
    return static_cast<int>(kBrokerError);
}

std::optional<std::string> archive_name_of(const char *local_file) {
    const char *slash = local_file != nullptr ? std::strchr(local_file, '/') : nullptr;
    if (slash == nullptr) {
        return std::nullopt;
    }
    return std::string(slash + 1);
}

int unpack_package(const std::string &archive) { return Minizip(archive.c_str(), kPackageDir); }

// Returns -1 when no archive name can be taken from the path, otherwise the result of Minizip,
// where 0 is success.
int unpack_local_file(const char *local_file) {
    const std::optional<std::string> archive = archive_name_of(local_file);
    if (!archive) {
        return -1;
    }
    log_value("", *archive);
    const int result = unpack_package(*archive);
    if (result == 0) {
        log_line("minizip successfully.\n");
    }
    return result;
}

// Joins the parts without adding a separator, so a slash between directory and file has to come
// from kPackageDir or from the payload.
std::string payload_uri_of(std::string_view payload) {
    std::string uri = "file://";
    uri += kPackageDir;
    uri += payload;
    return uri;
}

std::optional<std::string> property_of(const CMPIInstance *instance, const char *name) {
    return instance != nullptr ? string_of(CMGetProperty(instance, name, nullptr)) : std::nullopt;
}

std::string trimmed(std::string_view value) {
    std::string text(value);
    trimString(text.data());
    // trimString edits the characters in place and cannot change the string's length. Without this
    // resize the old length would remain, with leftover characters behind the terminator.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Writes an entry without touching dfnnumber, so the caller chooses the slot and keeps the count.
// Nothing is written when the slot or a text is refused.
bool set_dfn_entry(PkgRecord &record, int slot, std::string_view dfn, std::string_view device_id) {
    if (slot < 0 || slot >= TOVA_DFN_MAX) {
        log_line("The DFN list is full: the device is not listed.\n");
        return false;
    }
    // A text of exactly TOVA_TEXT_SIZE is refused too, as it would leave no room for the
    // terminator. Refusing avoids listing a shortened id that names another device.
    if (dfn.size() >= TOVA_TEXT_SIZE || device_id.size() >= TOVA_TEXT_SIZE) {
        log_line("The DFN or device identity is too long: the device is not listed.\n");
        return false;
    }
    DfnDeviceId &entry = record.DFNDeviceIDArray[slot];
    xcu_strcopy(entry.DFN, sizeof entry.DFN, dfn);
    xcu_strcopy(entry.DeviceID, sizeof entry.DeviceID, device_id);
    return true;
}

// Uses dfnnumber as the next free slot and raises it only after a successful write, so a refused
// device leaves no gap in the list.
bool add_dfn_entry(PkgRecord &record, std::string_view dfn, std::string_view device_id) {
    if (!set_dfn_entry(record, record.dfnnumber, dfn, device_id)) {
        return false;
    }
    ++record.dfnnumber;
    return true;
}

std::span<const PayloadDeviceId> payload_rows(const PkgRecord &record) {
    // Keeps the span inside the array whatever the count says: -1 gives no rows, and a count above
    // TOVA_PAYLOAD_ROWS_MAX gives that maximum.
    const int rows = std::clamp(record.payloadnum, 0, TOVA_PAYLOAD_ROWS_MAX);
    return {record.PayloadDeviceIDArray, static_cast<size_t>(rows)};
}

CmpiOwner<CMPIEnumeration> enumerate(const CMPIContext *ctx, const char *ns,
                                     const char *class_name) {
    const auto path = new_object_path(ns, class_name);
    if (!path) {
        return nullptr;
    }
    return own(
        CBEnumInstances(ZAV_VMWarePackageInstallationBroker, ctx, path.get(), nullptr, nullptr));
}

CmpiOwner<CMPIEnumeration> associated(const CMPIContext *ctx, const CMPIInstance *from,
                                      const char *assoc_class, const char *result_class) {
    const CMPIObjectPath *op = from != nullptr ? CMGetObjectPath(from, nullptr) : nullptr;
    if (op == nullptr) {
        return nullptr;
    }
    return own(CBAssociators(ZAV_VMWarePackageInstallationBroker, ctx, op, assoc_class,
                             result_class, nullptr, nullptr, nullptr, nullptr));
}

// Stops at the first item that is not a usable instance instead of skipping it, so later items are
// not visited.
void for_each_instance(CMPIEnumeration *instances,
                       const std::function<void(const CMPIInstance *)> &visit) {
    while (instances != nullptr && CMHasNext(instances, nullptr)) {
        const CMPIData item = CMGetNext(instances, nullptr);
        if (item.type != CMPI_instance || item.value.inst == nullptr) {
            return;
        }
        visit(item.value.inst);
    }
}

const CMPIInstance *first_instance(CMPIEnumeration *instances) {
    if (instances == nullptr || !CMHasNext(instances, nullptr)) {
        return nullptr;
    }
    const CMPIData item = CMGetNext(instances, nullptr);
    return item.type == CMPI_instance ? item.value.inst : nullptr;
}

// Unlike on_value, which sees only values that exist, the returned name follows the last instance
// strictly: if that one has no SystemName, the result is empty even when an earlier one had it.
std::string system_name_of(const CMPIContext *ctx, const char *ns, const char *class_name,
                           const std::function<void(const std::string &)> &on_value) {
    std::string name;
    const auto instances = enumerate(ctx, ns, class_name);
    for_each_instance(instances.get(), [&](const CMPIInstance *instance) {
        const CMPIObjectPath *op = CMGetObjectPath(instance, nullptr);
        const std::optional<std::string> value =
            op != nullptr ? string_of(CMGetKey(op, "SystemName", nullptr)) : std::nullopt;
        if (value) {
            on_value(*value);
        }
        name = value.value_or("");
    });
    return name;
}

CmpiOwner<CMPIObjectPath> path_with_keys(const char *ns, const char *class_name, Keys keys) {
    auto path = new_object_path(ns, class_name);
    if (path) {
        for (const auto &[name, value] : keys) {
            CMAddKey(path.get(), name, value, CMPI_chars);
        }
    }
    return path;
}

// Gathers success, message and return value of one call. The value stays unset when the method
// returns no integer, which result_of treats like a failed call.
Invocation invoke(const CMPIContext *ctx, const CMPIObjectPath *service, const char *method,
                  const CMPIArgs *in, CMPIArgs *out) {
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const CMPIData ret =
        CBInvokeMethod(ZAV_VMWarePackageInstallationBroker, ctx, service, method, in, out, &rc);
    Invocation call;
    call.ok = rc.rc == CMPI_RC_OK;
    call.message = message_of(rc);
    if (const std::optional<long long> value = integer_of(ret)) {
        // Narrowed to 32 unsigned bits, so a signed -1 from a provider becomes 4294967295 and
        // counts as a non-zero result.
        call.value = static_cast<uint32_t>(*value);
    }
    return call;
}

void log_install_call(const Invocation &call) {
    log_line("CBInvokeMethod Retcode:" + std::to_string(call.logged_value()) + "\n");
    log_raw("\n");
}

long long result_of(const Invocation &call) {
    return call.ok && call.value ? static_cast<long long>(*call.value) : kBrokerError;
}

// Passes the option as a one-element uint16 array. If the array cannot be created, the argument is
// left out and the call goes on without it.
void add_install_options(CMPIArgs *in, CMPIUint16 option) {
    const auto options =
        own(CMNewArray(ZAV_VMWarePackageInstallationBroker, 1, CMPI_uint16, nullptr));
    if (!options) {
        return;
    }
    CMSetArrayElementAt(options.get(), 0, &option, CMPI_uint16);
    CMPIArray *array = options.get();
    CMAddArg(in, "InstallOptions", &array, CMPI_uint16A);
}

// Returns the first matching row; a result outside the table gets code 57 and the general install
// error text.
ResultStatus status_of_result(long long result, std::span<const ResultStatus> table) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [result](const ResultStatus &s) { return s.result == result; });
    return found != table.end() ? *found : ResultStatus{result, 57, kInstallErrorText};
}

int remove_package_dir() {
    const int removed = util_remove_file(kPackageDir);
    if (removed == 0) {
        log_line("util_remove_file successfully.\n");
    }
    return removed;
}

// Stops at the first row that fails, so later rows are not tried and earlier ones stay installed.
// Status 50 is written only after the last row, or at once when there are no rows.
int install_payload_rows(
    int pkgIdx, std::span<const ResultStatus> table,
    const std::function<long long(int row, const PayloadDeviceId &)> &install_one) {
    const std::span<const PayloadDeviceId> rows = payload_rows(pkgInstance[pkgIdx]);
    for (size_t i = 0; i < rows.size(); ++i) {
        const long long result = install_one(static_cast<int>(i), rows[i]);
        if (result != 0) {
            const ResultStatus status = status_of_result(result, table);
            update_Pkg_Install_status(pkgIdx, status.code, status.text);
            return 1;
        }
    }
    update_Pkg_Install_status(pkgIdx, 50, kInstalledText);
    return 0;
}

}  // namespace xcu::provider
