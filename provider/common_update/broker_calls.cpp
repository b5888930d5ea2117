/*
 * Thin layer over the CMPI broker that gives callers owned objects and optional values in place of
 * raw pointers and state flags. The functions that use the broker read the global handle at each
 * call and return an empty result when it is null. integer_of and string_of share has_value, so a
 * null, bad or missing CMPI value reads as nothing.
 */
#include "tovaprovider/broker_calls.h"

#include "tovaprovider/pkg_records.h"

namespace xcu::provider {

CmpiOwner<CMPIObjectPath> new_object_path(const char *ns, const char *class_name) {
    CMPIBroker *broker = ZAV_VMWarePackageInstallationBroker;
    if (broker == nullptr) {
        return nullptr;
    }
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    auto path = own(CMNewObjectPath(broker, ns, class_name, &rc));
    // A path delivered together with an error code is dropped, so callers need only one test, for
    // null.
    if (rc.rc != CMPI_RC_OK) {
        return nullptr;
    }
    return path;
}

CmpiOwner<CMPIArgs> new_args() {
    CMPIBroker *broker = ZAV_VMWarePackageInstallationBroker;
    return broker != nullptr ? own(CMNewArgs(broker, nullptr)) : nullptr;
}

void note_failure(const char *message) {
    CMPIBroker *broker = ZAV_VMWarePackageInstallationBroker;
    if (broker != nullptr) {
        own(CMNewString(broker, message, nullptr));
    }
}

std::string message_of(const CMPIStatus &status) { return text_of(status.msg); }

namespace {

// Tests only these three bits. Other state bits, such as CMPI_keyValue on data read from a path
// key, do not make a value unusable.
bool has_value(const CMPIData &data) {
    return (data.state & (CMPI_nullValue | CMPI_badValue | CMPI_notFound)) == 0;
}

}  // namespace

// Widens each CMPI integer type to one type, so callers need not know which width a provider
// chose. Strings, booleans and other types give nothing.
std::optional<long long> integer_of(const CMPIData &data) {
    if (!has_value(data)) {
        return std::nullopt;
    }
    switch (data.type) {
        case CMPI_uint8:
            return data.value.uint8;
        case CMPI_uint16:
            return data.value.uint16;
        case CMPI_uint32:
            return data.value.uint32;
        case CMPI_uint64:
            return static_cast<long long>(data.value.uint64);
        case CMPI_sint8:
            return data.value.sint8;
        case CMPI_sint16:
            return data.value.sint16;
        case CMPI_sint32:
            return data.value.sint32;
        case CMPI_sint64:
            return data.value.sint64;
        default:
            return std::nullopt;
    }
}

// An empty string is still a value here; only an unusable or non-text item gives nothing.
std::optional<std::string> string_of(const CMPIData &data) {
    const char *chars = has_value(data) ? chars_of(data) : nullptr;
    if (chars == nullptr) {
        return std::nullopt;
    }
    return std::string(chars);
}

// A default JobReading means the job could not be read at all. For a job that was read, state is
// -1 if JobState is missing or not an integer.
JobReading read_job(const CMPIContext *ctx, const CMPIObjectPath *job) {
    JobReading reading;
    CMPIBroker *broker = ZAV_VMWarePackageInstallationBroker;
    if (broker == nullptr || job == nullptr) {
        return reading;
    }
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const auto instance = own(CBGetInstance(broker, ctx, job, nullptr, &rc));
    if (!instance || rc.rc != CMPI_RC_OK) {
        return reading;
    }
    reading.status = string_of(CMGetProperty(instance.get(), "JobStatus", nullptr));
    reading.state = integer_of(CMGetProperty(instance.get(), "JobState", nullptr)).value_or(-1);
    return reading;
}

}  // namespace xcu::provider
