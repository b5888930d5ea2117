// The folder of the status files and marker, and the pieces of the status
// reporting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xcu::provider {

// True when the folder of the status files can be trusted with them (made,
// 0700, when missing): a folder, not a link, of this user or root, that no one
// else may write unless its sticky bit is set.
bool status_dir_usable();

// The status file of job number n.
std::string status_file_of(long job_number);

// The number after the first "-" of a job id (as strtol reads it); nothing
// without a "-".
std::optional<long> job_number_of(const char *job_id);

// Codes that never end a run: 0, 10, 15, 60, 61, 62.
bool is_final_code(int code);

// 7 Completed, 4 Running or 10 Exception, read from the whole status line;
// with `ended`, the run is over and only 7 or 10 can be.
int job_state_of(std::string_view line, bool ended = false);

// The final flag, "|", and every record's status followed by "|", cut to the
// TOVA_STATUS_LINE_SIZE - 1 characters of the status line.
std::string status_line(int final_flag);

}  // namespace xcu::provider
