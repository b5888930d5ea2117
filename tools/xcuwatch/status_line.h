// The package installation provider's status line, as a job's JobStatus
// carries it: "F|id: code: text|id: code: text|...", F the final flag (1 once
// the last package of the list has a final code), then one field per package
// in the order of the request's list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::watch {

enum class PackageState { Waiting, Running, Done, Failed, Unknown };

struct PackageStatus {
    std::string id;
    std::optional<int> code;  // nothing: the field holds no "id: code: " head
    std::string text;
};

struct StatusLine {
    bool final_flag = false;
    std::vector<PackageStatus> packages;
};

// Nothing for a line without its flag field. A message may itself hold "|"
// (a broker's error text), so a field without an "id: code: " head continues
// the text of the package before it; the provider cuts long lines, so the
// last field need not end with "|".
std::optional<StatusLine> parse_status_line(std::string_view line);

// Code 0 waiting, the provider's other non-final codes (download and update
// running, scanning) running, 50 and 59 (installed, or nothing left to
// install) done, every other code failed; no code: unknown.
PackageState state_of(std::optional<int> code);

std::string_view state_name(PackageState state);

// CIM_ConcreteJob's JobState 7 to 10 (Completed, Terminated, Killed, Exception).
bool job_finished(int job_state);
std::string job_state_name(int job_state);

}  // namespace xcu::watch
