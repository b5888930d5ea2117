// Reading the package installation jobs from the host CIM server: the
// ZAV_ConcreteJob instances in tova/cimv2, served by the job library. Only
// GetInstance and EnumerateInstanceNames are used: watching never changes a
// run or its job.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CimClientLib/cmci.h>

#include "xcu/cmpi_util.h"

namespace xcu::watch {

struct Endpoint {
    std::string scheme = "http";
    std::string host = "127.0.0.1";
    std::string port = "5988";
};

// "http://HOST:PORT", "https://HOST[:PORT]", "HOST:PORT" or "HOST" (http);
// nothing for any other form, among them a URL with user information, which
// would put a password on the command line.
std::optional<Endpoint> parse_endpoint(std::string_view text);

// The InstanceID of a job named by itself ("TOVA-1") or by its reference as
// InstallFromURI returns it (tova/cimv2:ZAV_ConcreteJob.InstanceID="TOVA-1");
// nothing for an empty or unprintable one.
std::optional<std::string> job_instance_id(std::string_view text);

struct JobView {
    int job_state = 0;
    std::optional<std::string> job_status;  // nothing until the job told a text
};

enum class Fetch { Ok, NotFound, Failed };

class JobSource {
   public:
    // Connects; false with why in error when the server cannot be reached.
    bool open(const Endpoint &at, const char *user, const char *password, std::string &error);

    Fetch get(const std::string &instance_id, JobView &view, std::string &error);
    // The job with the highest number of "<prefix>-<n>"; nothing with why in
    // error when there is none or the enumeration failed.
    std::optional<std::string> newest(std::string &error);

   private:
    CmpiOwner<CMCIClient> client_;
};

}  // namespace xcu::watch
