/*
 * Reads installation jobs from a CIM server and turns what a user types into the values needed for
 * that. The two parsing functions check an endpoint and a job ID before anything is sent.
 * JobSource connects in open, and get and newest then use the client it keeps, without testing it,
 * so open must have succeeded first. Failures come back as text in the error argument, with the
 * CIM status and the server's message where there is one.
 */
#include "job_source.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "xcuaccess/xcu_client.h"

namespace xcu::watch {

namespace {

constexpr char kNamespace[] = "tova/cimv2";
constexpr char kJobClass[] = "ZAV_ConcreteJob";

// Used for both host names and job IDs. It refuses empty text and anything with a colon, slash,
// quote or space. The unsigned char parameter matters because isalnum is undefined for negative
// values.
bool plain_name(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
    });
}

// from_chars stops at the first character that is not a digit, so the end has to be compared:
// "5989x" parses as 5989 but is refused. Empty text and numbers too large for int come back as
// errors, and 0 and 65536 fail the range.
bool port_number(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

// Copies the message into the result, so the caller may release the status message afterwards.
std::string failure_text(const char *what, const CMPIStatus &status) {
    std::string text = std::string(what) + " failed (CIM status " +
                       std::to_string(static_cast<int>(status.rc)) + ")";
    if (status.msg != nullptr) {
        text += ": " + std::string(text_of(status.msg));
    }
    return text;
}

// The null flag is tested first because the value means nothing when it is set. Integer types not
// listed here give nothing, just as a string does.
std::optional<long> number_of(const CMPIData &d) {
    if ((d.state & CMPI_nullValue) != 0) {
        return std::nullopt;
    }
    switch (d.type) {
        case CMPI_uint8:
            return d.value.uint8;
        case CMPI_uint16:
            return d.value.uint16;
        case CMPI_uint32:
            return static_cast<long>(d.value.uint32);
        case CMPI_sint32:
            return d.value.sint32;
        default:
            return std::nullopt;
    }
}

// n of "<prefix>-<n>"; nothing for another form.
std::optional<long> job_number(std::string_view id) {
    // Searching from the right lets the prefix hold dashes itself: "a-b-12" gives 12. It also
    // means that the digits never start with a minus sign, so the result is not negative.
    const size_t dash = id.rfind('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    long n = 0;
    const std::string_view digits = id.substr(dash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return n;
}

}  // namespace

std::optional<Endpoint> parse_endpoint(std::string_view text) {
    Endpoint at;
    const size_t scheme_end = text.find("://");
    if (scheme_end != std::string_view::npos) {
        at.scheme = std::string(text.substr(0, scheme_end));
        if (at.scheme != "http" && at.scheme != "https") {
            return std::nullopt;
        }
        // The scheme's usual port goes in first, so that an explicit port further down can replace
        // it.
        at.port = at.scheme == "https" ? "5989" : "5988";
        text.remove_prefix(scheme_end + 3);
        // Drops a single closing slash. A longer path leaves a slash in the host or port, and the
        // checks below refuse it.
        if (!text.empty() && text.back() == '/') {
            text.remove_suffix(1);
        }
    }
    const size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (!plain_name(host)) {
        return std::nullopt;
    }
    at.host = std::string(host);
    if (colon != std::string_view::npos) {
        if (!port_number(text.substr(colon + 1))) {
            return std::nullopt;
        }
        at.port = std::string(text.substr(colon + 1));
    }
    return at;
}

// Takes a bare ID or an object path with the key in it: ZAV_ConcreteJob.InstanceID="job-12" gives
// job-12.
std::optional<std::string> job_instance_id(std::string_view text) {
    constexpr std::string_view kKey = "InstanceID=\"";
    const size_t key = text.find(kKey);
    if (key != std::string_view::npos) {
        text.remove_prefix(key + kKey.size());
        const size_t quote = text.find('"');
        // The closing quote must be the last character, so a path with another key after
        // InstanceID is refused.
        if (quote == std::string_view::npos || quote + 1 != text.size()) {
            return std::nullopt;
        }
        text = text.substr(0, quote);
    }
    if (!plain_name(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

bool JobSource::open(const Endpoint &at, const char *user, const char *password,
                     std::string &error) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    client_ = own(xcu::access::open_xcu_client(at.host.c_str(), at.scheme.c_str(), at.port.c_str(),
                                               user, password, &status));
    // Takes ownership of the message, which is then freed on every way out. failure_text has
    // copied it by that time.
    const auto message = own(status.msg);
    // Both are tested because either a missing client or a bad status counts as failure. The reset
    // leaves no client behind from a failed attempt.
    if (!client_ || status.rc != CMPI_RC_OK) {
        error = failure_text("connecting", status);
        client_.reset();
        return false;
    }
    return true;
}

// view is written only once JobState has been read, so NotFound and Failed leave the caller's
// earlier values in place.
Fetch JobSource::get(const std::string &instance_id, JobView &view, std::string &error) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    const auto path = own(newCMPIObjectPath(kNamespace, kJobClass, nullptr));
    CMAddKey(path.get(), "InstanceID", instance_id.c_str(), CMPI_chars);
    const auto job = own(client_->ft->getInstance(client_.get(), path.get(), 0, nullptr, &status));
    const auto message = own(status.msg);
    // Tested ahead of the general failure, which would otherwise take in this status too. error is
    // not set here, since a missing job has its own result.
    if (status.rc == CMPI_RC_ERR_NOT_FOUND) {
        return Fetch::NotFound;
    }
    if (status.rc != CMPI_RC_OK || !job) {
        error = failure_text("GetInstance of the job", status);
        return Fetch::Failed;
    }
    const auto state = number_of(CMGetProperty(job.get(), "JobState", nullptr));
    if (!state) {
        error = "the job " + instance_id + " has no JobState";
        return Fetch::Failed;
    }
    view.job_state = static_cast<int>(*state);
    const CMPIData status_text = CMGetProperty(job.get(), "JobStatus", nullptr);
    // JobStatus is optional, unlike JobState: a null or non-text value clears it and the fetch
    // still succeeds. The characters are copied into view before job is released on return.
    const char *chars = (status_text.state & CMPI_nullValue) == 0 ? chars_of(status_text) : nullptr;
    view.job_status = chars != nullptr ? std::optional<std::string>(chars) : std::nullopt;
    return Fetch::Ok;
}

// Newest means the highest number at the end of the ID, not the last one listed. Numbers are
// compared as numbers, so "job-10" beats "job-9".
std::optional<std::string> JobSource::newest(std::string &error) {
    CMPIStatus status{CMPI_RC_OK, nullptr};
    const auto path = own(newCMPIObjectPath(kNamespace, kJobClass, nullptr));
    const auto names = own(client_->ft->enumInstanceNames(client_.get(), path.get(), &status));
    const auto message = own(status.msg);
    if (status.rc != CMPI_RC_OK || !names) {
        error = failure_text("EnumerateInstanceNames of ZAV_ConcreteJob", status);
        return std::nullopt;
    }
    std::optional<std::string> best;
    // Starts below 0 so that a job numbered 0 can still be chosen.
    long best_number = -1;
    while (names->ft->hasNext(names.get(), nullptr)) {
        CMPIObjectPath *name = names->ft->getNext(names.get(), nullptr).value.ref;
        if (name == nullptr) {
            continue;
        }
        const CMPIData key = CMGetKey(name, "InstanceID", nullptr);
        const char *id = chars_of(key);
        const auto n = id != nullptr ? job_number(id) : std::nullopt;
        // IDs without a number are passed over, and of two equal numbers the first one listed
        // stays.
        if (n && *n > best_number) {
            best_number = *n;
            best = id;
        }
    }
    // An empty result is returned here as well as for a failed request, so only the error text
    // tells the two apart.
    if (!best) {
        error = "no installation job on the server";
    }
    return best;
}

}  // namespace xcu::watch
