// What the adapter update drivers (Brocade, Emulex, QLogic, Broadcom and LSI)
// share: the package work directory and its unpacking, the payload URI, the
// DFN list of a record, the broker calls of a single install and the reading
// of a vendor service's answer into the package's status.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovaprovider/broker_calls.h"
#include "tovaprovider/pkg_records.h"

namespace xcu::provider {

// Where a package archive is unpacked; removed when the package is done.
inline constexpr char kPackageDir[] = "/var/tmp/ZAV/Qelma/Package/";

// The result of a single install when the broker refused the method call, and
// of a package installer that found no adapter.
inline constexpr long long kBrokerError = 4098;

inline constexpr const char *kInstalledText = "Package installation successfully.";
// Without a line end for the QLogic and Emulex converged-adapter drivers, with
// one for the Brocade and Emulex Fibre Channel drivers.
inline constexpr const char *kNoDriverText = "No driver file name that need to be update.";
inline constexpr const char *kNoDriverLineText = "No driver file name that need to be update.\n";

// Discovery found no adapter: the log line and status 57 with text; 4098.
int report_no_driver(int pkgIdx, const char *text);

// The text of localFile after its first "/"; nothing without one.
std::optional<std::string> archive_name_of(const char *local_file);

// Unpacks archive into the package work directory: Minizip's result, 0 done.
int unpack_package(const std::string &archive);

// The unpacking of localFile by the Brocade, QLogic, Broadcom and LSI
// installers: the archive name logged, then unpacked ("minizip
// successfully.\n" when done). Minizip's result; -1 without an archive name,
// which is then not unpacked.
int unpack_local_file(const char *local_file);

// "file://" + the work directory + payload, the payload's URI for a vendor
// service (at most 233 characters for a payload field's text).
std::string payload_uri_of(std::string_view payload);

// A string property of instance; nothing when absent or of another type.
std::optional<std::string> property_of(const CMPIInstance *instance, const char *name);

// The text the log shows for a value: "(null)" when there is none.
inline std::string shown(const std::optional<std::string> &value) {
    return value.value_or("(null)");
}

// value without blanks and tabs at either end, through trimString.
std::string trimmed(std::string_view value);

// Adds {dfn, device_id} as the record's next DFN entry; false when nothing was
// added: the list holds TOVA_DFN_MAX entries, and a text that the entry cannot
// hold whole is skipped, since a cut DFN or device identity could name another
// adapter.
bool add_dfn_entry(PkgRecord &record, std::string_view dfn, std::string_view device_id);

// Writes {dfn, device_id} at slot of the DFN list, by the rules of
// add_dfn_entry; dfnnumber is not changed.
bool set_dfn_entry(PkgRecord &record, int slot, std::string_view dfn, std::string_view device_id);

// The payload rows in use (payloadnum within the table).
std::span<const PayloadDeviceId> payload_rows(const PkgRecord &record);

// The instances of class_name in ns; null when the broker gives no path or
// no enumeration.
CmpiOwner<CMPIEnumeration> enumerate(const CMPIContext *ctx, const char *ns,
                                     const char *class_name);

// The instances of result_class associated with from through assoc_class;
// null when the broker gives none.
CmpiOwner<CMPIEnumeration> associated(const CMPIContext *ctx, const CMPIInstance *from,
                                      const char *assoc_class, const char *result_class);

// Calls visit for each instance of instances in order, until the enumeration
// ends or yields no instance; a null enumeration has none.
void for_each_instance(CMPIEnumeration *instances,
                       const std::function<void(const CMPIInstance *)> &visit);

// The first instance of instances (null: none); it lives as long as instances.
const CMPIInstance *first_instance(CMPIEnumeration *instances);

// The SystemName key of the last instance of class_name in ns enumerated (""
// when it has none, or there is no instance); on_value sees every value found.
std::string system_name_of(const CMPIContext *ctx, const char *ns, const char *class_name,
                           const std::function<void(const std::string &)> &on_value);

using Keys = std::initializer_list<std::pair<const char *, const char *>>;

// A new object path of class_name in ns with keys added in order, each as
// CMPI_chars; null when the broker gives none.
CmpiOwner<CMPIObjectPath> path_with_keys(const char *ns, const char *class_name, Keys keys);

// The outcome of one CBInvokeMethod.
struct Invocation {
    bool ok = false;                // the broker's status was CMPI_RC_OK
    std::string message;            // the broker's message ("" when none)
    std::optional<uint32_t> value;  // the method's value (none when absent)
    int logged_value() const { return static_cast<int>(value.value_or(0)); }
};

Invocation invoke(const CMPIContext *ctx, const CMPIObjectPath *service, const char *method,
                  const CMPIArgs *in, CMPIArgs *out);

// "CBInvokeMethod Retcode:<value>\n" and a line end.
void log_install_call(const Invocation &call);

// The single install's result of a finished call: its value, or kBrokerError
// when the broker refused the call or the method gave no value.
long long result_of(const Invocation &call);

// Adds the one-element uint16 array "InstallOptions" holding option to in.
void add_install_options(CMPIArgs *in, CMPIUint16 option);

// The status a single install's result gives the package.
struct ResultStatus {
    long long result;
    int code;
    const char *text;
};

// The entry of table for result; status 57 for a result the table lacks.
ResultStatus status_of_result(long long result, std::span<const ResultStatus> table);

// Removes the package work directory ("util_remove_file successfully.\n"
// when done): util_remove_file's result.
int remove_package_dir();

// The payload loop of the Brocade and Emulex drivers: install_one for every
// row in order (it writes the row's trace). The first non-zero result ends
// the loop with its status from table and 1; else status 50 and 0.
int install_payload_rows(
    int pkgIdx, std::span<const ResultStatus> table,
    const std::function<long long(int row, const PayloadDeviceId &)> &install_one);

}  // namespace xcu::provider
