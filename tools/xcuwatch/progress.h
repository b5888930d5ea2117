// What the watcher has seen of one job: the job's state and status line at
// each poll, each package's state with the time the watcher saw it start and
// end, and the forms in which that is shown (plain lines, a terminal frame,
// JSON lines, the summary).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "status_line.h"

namespace xcu::watch {

using Clock = std::chrono::steady_clock;

struct PackageRow {
    PackageStatus status;
    PackageState state = PackageState::Unknown;
    bool seen = false;                         // a status line held this package
    std::optional<Clock::time_point> started;  // first seen running
    std::optional<Clock::time_point> ended;    // first seen done or failed
};

struct Counts {
    int done = 0;
    int failed = 0;
    int total = 0;
};

class Progress {
   public:
    explicit Progress(std::string job_id) : job_id_(std::move(job_id)) {}

    // One poll's view of the job. Returns the rows whose status changed
    // (by index); job_changed() tells whether the JobState did.
    std::vector<size_t> update(int job_state, const std::optional<std::string> &job_status,
                               Clock::time_point now);

    bool job_changed() const { return job_changed_; }
    int job_state() const { return job_state_; }
    const std::string &job_id() const { return job_id_; }
    const std::vector<PackageRow> &rows() const { return rows_; }
    Counts counts() const;
    // Completed, with every package installed: the one end that is a success.
    // The job library's Completed alone is not, as it derives JobState from
    // texts of the whole line.
    bool succeeded() const;

    // One line per change, for output that is not a terminal.
    std::string plain_line(size_t row, Clock::time_point now) const;
    std::string plain_job_line() const;
    // The whole frame of a terminal: a job line with the bar, then a line
    // per package.
    std::vector<std::string> frame(Clock::time_point now) const;
    // One JSON object per change.
    std::string json_package(size_t row, Clock::time_point now) const;
    std::string json_job() const;
    // The end: every package with its state, text and time. timed_out: the
    // watcher gave up before the job ended.
    std::string summary(Clock::time_point now, bool timed_out) const;
    std::string json_summary(Clock::time_point now, bool timed_out) const;

   private:
    std::string bar() const;
    std::string elapsed(const PackageRow &row, Clock::time_point now) const;
    std::string row_text(const PackageRow &row, Clock::time_point now) const;

    std::string job_id_;
    int job_state_ = -1;
    bool job_changed_ = false;
    std::vector<PackageRow> rows_;
};

}  // namespace xcu::watch
