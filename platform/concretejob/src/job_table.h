// The jobs of the process: each one with the library and the two functions
// that follow its work, the last state they told and when it changed. Every
// call but add first asks each running job's status function for news and
// removes the jobs that have been finished for their time before removal,
// telling their cleanup functions: nothing runs in the background. A
// finished job is final, as CIM has it: its status function is not asked
// again, so that what a later run leaves where the job's status was read
// (the package provider writes the next run's first statuses there) does
// not bring it back. One mutex guards
// the table, the calls into the status and cleanup functions included, so
// those are never called for one job from two threads at once.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concretejob/concretejob.h"

namespace xcu::concretejob {

// CIM_ConcreteJob JobState values the table tells apart.
inline constexpr int kStateNew = 2;
inline constexpr int kStateCompleted = 7;
inline constexpr int kStateTerminated = 8;
inline constexpr int kStateKilled = 9;
inline constexpr int kStateException = 10;

// How long a finished job stays, in seconds of time().
inline constexpr long kTimeBeforeRemovalSeconds = 300;

inline bool is_finished(int state) { return state >= kStateCompleted && state <= kStateException; }

// A library opened with dlopen, closed with its last owner.
using LibraryHandle = std::shared_ptr<void>;
LibraryHandle open_library(const char *path);

// What the table knows of a job, copied out.
struct JobView {
    unsigned long number = 0;
    std::string id;
    std::string prefix;
    int state = kStateNew;
    std::string text;
    time_t submitted = 0;
    time_t state_changed = 0;
};

class JobTable {
   public:
    enum class Removal { removed, not_found, running };

    // Keeps a job named "<prefix>-<n>" with the next number and returns its
    // name; nothing (and no number used) when the name with its terminator
    // needs more than capacity bytes.
    std::optional<std::string> add(LibraryHandle library, JobStatusFunction status,
                                   JobCleanupFunction cleanup, std::string_view prefix,
                                   size_t capacity);

    // Asks for news and removes the expired jobs.
    void refresh();
    std::vector<JobView> jobs();
    std::optional<JobView> find(std::string_view id);
    // Removes a finished job and tells its cleanup function.
    Removal remove(std::string_view id);

   private:
    struct Job {
        JobView view;
        LibraryHandle library;
        JobStatusFunction status = nullptr;
        JobCleanupFunction cleanup = nullptr;
        std::optional<time_t> finished_since;
    };

    void refresh_locked();
    void ask(Job &job, time_t now);
    std::map<unsigned long, Job>::iterator find_locked(std::string_view id);
    static void drop(Job &job);

    std::mutex mutex_;
    std::map<unsigned long, Job> jobs_;
    unsigned long next_ = 1;
};

// The process's table; it lives until the process ends.
JobTable &job_table();

}  // namespace xcu::concretejob
