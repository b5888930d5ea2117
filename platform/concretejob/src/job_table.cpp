#include "job_table.h"

#include <dlfcn.h>

#include <array>
#include <cassert>
#include <cstring>

namespace xcu::concretejob {

namespace {

// The longest status text a job keeps (a status function cuts to fit).
constexpr size_t kTextSize = 1024;

}  // namespace

LibraryHandle open_library(const char *path) {
    // Lazy binding: the library may be the caller's own, loaded by a host
    // whose symbols it takes only when a call needs them.
    void *handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    return LibraryHandle(handle, [](void *h) { dlclose(h); });
}

std::optional<std::string> JobTable::add(LibraryHandle library, JobStatusFunction status,
                                         JobCleanupFunction cleanup, std::string_view prefix,
                                         size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string id = std::string(prefix) + "-" + std::to_string(next_);
    if (id.size() >= capacity)
        return std::nullopt;
    Job job;
    job.view.number = next_;
    job.view.id = id;
    job.view.prefix = prefix;
    job.view.submitted = time(nullptr);
    job.view.state_changed = job.view.submitted;
    job.library = std::move(library);
    job.status = status;
    job.cleanup = cleanup;
    jobs_.emplace(next_++, std::move(job));
    return id;
}

void JobTable::refresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
}

std::vector<JobView> JobTable::jobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    std::vector<JobView> out;
    out.reserve(jobs_.size());
    for (const auto &[number, job] : jobs_) out.push_back(job.view);
    return out;
}

std::optional<JobView> JobTable::find(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    auto it = find_locked(id);
    if (it == jobs_.end())
        return std::nullopt;
    return it->second.view;
}

JobTable::Removal JobTable::remove(std::string_view id) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    auto it = find_locked(id);
    if (it == jobs_.end())
        return Removal::not_found;
    if (!is_finished(it->second.view.state))
        return Removal::running;
    drop(it->second);
    jobs_.erase(it);
    return Removal::removed;
}

void JobTable::refresh_locked() {
    const time_t now = time(nullptr);
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        Job &job = it->second;
        if (!job.finished_since)
            ask(job, now);
        if (job.finished_since && now - *job.finished_since >= kTimeBeforeRemovalSeconds) {
            drop(job);
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

void JobTable::ask(Job &job, time_t now) {
    // The status function leaves what it has no news of, so it gets the last
    // answer to start from.
    int state = job.view.state;
    std::array<char, kTextSize> text{};
    assert(job.view.text.size() < text.size());
    std::memcpy(text.data(), job.view.text.c_str(), job.view.text.size() + 1);
    if (job.status(job.view.id.c_str(), &state, text.data(), static_cast<int>(text.size())) != 0)
        return;
    text.back() = '\0';
    job.view.text = text.data();
    if (state != job.view.state) {
        job.view.state = state;
        job.view.state_changed = now;
    }
    if (is_finished(state))
        job.finished_since = now;
}

std::map<unsigned long, JobTable::Job>::iterator JobTable::find_locked(std::string_view id) {
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->second.view.id == id)
            return it;
    }
    return jobs_.end();
}

void JobTable::drop(Job &job) { job.cleanup(job.view.id.c_str()); }

JobTable &job_table() {
    // Never destroyed: closing the callers' libraries while the process ends
    // would run their destructors in an order nobody chose.
    static auto *table = new JobTable;
    return *table;
}

}  // namespace xcu::concretejob
