// The hypervisor's software installation service as a scenario describes it
// (top-level host_cim.vmware, README.md), and what one of its jobs reports
// at a moment of its run.
#pragma once

#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xcu::testbed::vmwarecim {

inline constexpr char kSuccessText[] =
    "The update completed successfully, but the system needs to be rebooted for the changes to "
    "be effective.";
inline constexpr char kObsoleteText[] = "Updates at supplied URI are obsolete or already installed";

// CIM_ConcreteJob JobState values the jobs go through.
inline constexpr int kJobRunning = 4;
inline constexpr int kJobCompleted = 7;
inline constexpr int kJobException = 10;

struct JobStep {
    std::string text;
    double seconds = 0;  // simulated seconds the text is shown
};

struct Behaviour {
    std::string system_name;  // empty: the host's node name
    unsigned return_value = 4096;
    std::optional<std::string> refusal;  // the call fails with this message
    bool job = true;                     // false: no job and no Job reference
    std::vector<JobStep> steps{{"Scanning URI for installable packages", 10},
                               {"Scan of URI Complete and installable packages found. "
                                "Starting Update.",
                                20}};
    std::string end_text = kSuccessText;
    bool never_ends = false;  // the last running text stays
    // Bundles the hypervisor fetches itself (ftp://, http://): URI -> the
    // file of the host that stands for what it fetches.
    std::map<std::string, std::string> sources;
};

// The section of a whole scenario document (defaults without one). Throws
// std::runtime_error naming the field that is wrong.
Behaviour parse_behaviour(const nlohmann::json &scenario);

struct JobView {
    std::string text;
    int state = kJobRunning;
    bool ended = false;
    bool installed = false;  // ended with the success text
};

// The job after elapsed simulated seconds of its run.
JobView job_view(const Behaviour &behaviour, double elapsed);

}  // namespace xcu::testbed::vmwarecim
