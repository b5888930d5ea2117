// The XCU's file transfer and firmware update behaviour as plain data: the
// scenario's nodes[i].cim.update section, the jobs as timelines of simulated
// seconds, the names a file may take in the file store, and what a firmware
// package says it holds (README.md, "Transfers and updates").
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace xcu::testbed::xcucim {

constexpr int kJobRunning = 4;
constexpr int kJobCompleted = 7;
constexpr int kJobException = 10;
constexpr std::uint32_t kUrlJobStarted = 6;
constexpr std::uint32_t kInstallJobStarted = 4096;
constexpr double kForever = std::numeric_limits<double>::infinity();

struct Step {
    std::string text;
    double seconds = 0;
};

struct UpdateConfig {
    std::map<std::string, std::string> sources;  // source URI or file name -> file on the host
    std::uint32_t tftp_return = 0;
    std::map<std::string, std::uint32_t> tftp_returns;  // by source URI or file name
    bool destination = true;  // false: the transfers give no DestinationURI
    std::uint32_t url_return = kUrlJobStarted;
    double url_seconds = 20;
    int url_job_state = kJobCompleted;
    bool url_never_ends = false;
    std::uint32_t install_return = kInstallJobStarted;
    std::vector<Step> install_steps;
    std::optional<std::string> end_text;  // none: the success text of the package's kind
    std::string detail;                   // "" or "0x..." before the end text
    bool install_never_ends = false;
    std::optional<std::string> kind, version;  // over what the package file says
    double reboot_seconds = 15;
};

// Throws std::runtime_error naming the field (field: "nodes[i].cim.update").
UpdateConfig parse_update(const nlohmann::json &section, const std::string &field);

// One piece of a job's life: status and state until `until` simulated
// seconds after the start.
struct Phase {
    std::string status;
    int state = kJobRunning;
    double until = kForever;
};

struct Job {
    std::string id;             // InstanceID of the ZAV_ConcreteJob
    std::string name;           // its ElementName
    std::int64_t start_ns = 0;  // CLOCK_MONOTONIC
    std::vector<Phase> phases;  // the last lasts for ever
    std::string flash_id;       // InstanceID of the software identity flashed, or ""
    std::string flash_version;
    double flash_at = kForever;   // simulated seconds after the start
    double down_from = kForever;  // the XCU reboots: its listeners are away from here...
    double down_seconds = 0;      // ...for this long
};

const Phase &phase_at(const Job &job, double elapsed);

// A transfer job: running for the configured time, then the configured end
// state; source_ok false ends it in an exception instead of completed.
Job transfer_job(const UpdateConfig &c, bool source_ok);

struct Package {
    std::string kind;     // "XCU", "UEFI", "Diagnostics", "FPGA"... or "" when unknown
    std::string version;  // what the flashed bank reports afterwards
};

// What a package file holds: "kind=" and "version=" lines of its text, else
// the kind by the file name's prefix and the file name's stem as version;
// the scenario's kind and version win over both.
Package read_package(std::string_view content, std::string_view file_name, const UpdateConfig &c);

// An install job: the running steps, then (on success) the flash, the reboot
// when asked, and the end text, preceded by the detail code and "|" when one
// is set. flash_id "" flashes nothing.
Job install_job(const UpdateConfig &c, const Package &p, const std::string &flash_id, bool reboot);

// The name a source URI's file takes in the file store: the last element of
// its path (without query or fragment); nullopt when that is empty, starts with a dot or holds
// anything but letters, digits, '.', '_', '-' and '+'.
std::optional<std::string> store_name(std::string_view uri);

// The host file the scenario gives for a source URI (matched whole, else by
// its file name); relative paths are taken from base.
std::optional<std::string> source_file(const UpdateConfig &c, std::string_view uri,
                                       const std::string &base);

// TransferViaTFTP's result for a source as the scenario sets it.
std::uint32_t tftp_return(const UpdateConfig &c, std::string_view uri);

// Simulated seconds since start_ns at the given time scale.
double elapsed_since(std::int64_t start_ns, std::int64_t now_ns, double scale);
std::int64_t monotonic_ns();

nlohmann::json to_json(const Job &job);
Job job_from_json(const nlohmann::json &j);

}  // namespace xcu::testbed::xcucim
