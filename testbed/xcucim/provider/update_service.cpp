/*
 * Simulates the file transfers, deletions and package installations of an XCU and keeps their
 * results in a state file. The constructor restores that state; the operations then change the
 * jobs and placed files under one mutex and save before they answer. A job's progress is not
 * stored: it is worked out at each query from its start time, the clock and the time scale, and
 * the flashed versions follow from it. An install that includes a reboot also leaves a request
 * file and signals the process.
 */
#include "update_service.h"

#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "xcucim/filestore.h"
#include "xcu/private_file.h"
#include "xcunative/support.h"

namespace xcu::testbed::xcucim {

namespace {

using nlohmann::json;

constexpr std::uint32_t kTftpDone = 0;
constexpr std::uint32_t kTftpFailed = 1;
constexpr std::uint32_t kTftpInvalid = 3;
constexpr std::uint32_t kTftpAsynchronous = 5;
constexpr std::uint32_t kDeleted = 0;
constexpr std::uint32_t kNotDeleted = 2;
// What is read of a package for its kind and version lines.
constexpr size_t kPackageHead = 64 * 1024;

std::string state_file(const std::string &dir) { return dir + "/update_state.json"; }

json read_json(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        return nullptr;
    // With exceptions turned off, malformed text gives a discarded value. Like the null for a
    // missing file it is not an object, so the constructor starts with empty state in both cases.
    return json::parse(in, nullptr, false);
}

// The head of the regular file a package URI names ("file://" or a plain
// absolute path); nullopt when there is none.
std::optional<std::string> package_head(const std::string &uri) {
    std::string path = uri.rfind("file://", 0) == 0 ? uri.substr(7) : uri;
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The type is
    // then checked on the open descriptor, so it describes the very file that is read.
    xcu::PrivateFile f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!f || fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string head(kPackageHead, '\0');
    const ssize_t n = read(f.fd(), head.data(), head.size());
    if (n < 0)
        return std::nullopt;
    // Cut to what was read; an empty file gives an empty head, not nullopt.
    head.resize(size_t(n));
    return head;
}

}  // namespace

UpdateService::UpdateService(std::string node_dir, std::string store, std::string sources_base,
                             double scale)
    : dir_(std::move(node_dir)),
      store_(std::move(store)),
      sources_base_(std::move(sources_base)),
      scale_(scale) {
    config_ = parse_update(read_json(dir_ + "/update.json"), "update");
    const json state = read_json(state_file(dir_));
    if (!state.is_object())
        return;
    // The counter is restored along with the jobs so that new InstanceIDs do not repeat those of
    // restored jobs.
    next_ = state.value("next", 1u);
    for (const auto &j : state.value("jobs", json::array())) jobs_.push_back(job_from_json(j));
    for (const auto &name : state.value("placed", json::array()))
        placed_.insert(name.get<std::string>());
}

double UpdateService::elapsed(const Job &job) const {
    return elapsed_since(job.start_ns, monotonic_ns(), scale_);
}

void UpdateService::save() const {
    json jobs = json::array();
    for (const Job &j : jobs_) jobs.push_back(to_json(j));
    const json state = {{"next", next_}, {"jobs", jobs}, {"placed", placed_}};
    // The state goes to a second file in the same directory and is renamed over the old one, so a
    // reader finds either the old state or the new. The block closes the stream before the rename.
    const std::string path = state_file(dir_), tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << state.dump();
        if (!out)
            throw xcu::native::Failure(CMPI_RC_ERR_FAILED, "the XCU's state can't be kept");
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        throw xcu::native::Failure(CMPI_RC_ERR_FAILED, "the XCU's state can't be kept");
}

std::string UpdateService::start(Job job) {
    // With next_ at 4 the job becomes "ZAV:job:4" and 5 is saved. The job must be in jobs_ before
    // save, which writes that list.
    job.id = "ZAV:job:" + std::to_string(next_++);
    job.start_ns = monotonic_ns();
    jobs_.push_back(std::move(job));
    save();
    return jobs_.back().id;
}

// xcucim takes the listeners away and brings them back (main.cpp); it reads
// the times in real nanoseconds of CLOCK_MONOTONIC.
void UpdateService::request_reboot(const Job &job) const {
    // Simulated seconds to real nanoseconds: at a scale of 10, 30 simulated seconds become 3 real
    // seconds, or 3000000000.
    const auto real_ns = [&](double sim) { return std::int64_t(sim / scale_ * 1e9); };
    const std::string path = dir_ + "/reboot", tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        // The first number is an absolute clock reading, the second a duration.
        out << job.start_ns + real_ns(job.down_from) << " " << real_ns(job.down_seconds) << "\n";
    }
    std::rename(tmp.c_str(), path.c_str());
    // Sent last, so that the request file is already in place when the signal arrives.
    kill(getpid(), SIGUSR1);
}

Transfer UpdateService::via_tftp(const std::string &source) {
    Transfer t;
    const std::optional<std::string> name = store_name(source);
    if (!name) {
        t.result = kTftpInvalid;
        return t;
    }
    t.result = tftp_return(config_, source);
    if (t.result == kTftpDone || t.result == kTftpAsynchronous) {
        // Only the two answers that promise a file lead to a copy; other configured answers leave
        // the store untouched.
        const std::optional<std::string> from = source_file(config_, source, sources_base_);
        std::lock_guard<std::mutex> lock(mutex_);
        if (from && place_file(store_, *name, *from)) {
            placed_.insert(*name);
            save();
        } else {
            // A source that can't be found or placed overrides the configured answer.
            t.result = kTftpFailed;
        }
    }
    if (config_.destination)
        t.destination = store_ + "/" + *name;
    return t;
}

Transfer UpdateService::via_url(const std::string &source) {
    Transfer t;
    t.result = config_.url_return;
    const std::optional<std::string> name = store_name(source);
    if (name && config_.destination)
        t.destination = store_ + "/" + *name;
    // Any other configured answer ends here, with no job and no file placed.
    if (t.result != kUrlJobStarted)
        return t;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<std::string> from =
        name ? source_file(config_, source, sources_base_) : std::nullopt;
    Job job = transfer_job(config_, from.has_value());
    // The file is in place from the start of a job that completes: the host
    // reads it only once the job says so.
    if (job.phases.back().state == kJobCompleted) {
        // The dereferences rely on a last phase of kJobCompleted occurring only when a source was
        // found, and a source is looked up only when there is a name.
        if (place_file(store_, *name, *from))
            placed_.insert(*name);
        else
            job = transfer_job(config_, false);
    }
    // start saves the state, which also records the name just added to placed_.
    t.job = start(std::move(job));
    return t;
}

std::uint32_t UpdateService::delete_file(const std::string &file_uri) {
    const std::string prefix = store_ + "/";
    if (file_uri.rfind(prefix, 0) != 0)
        return kNotDeleted;
    // With the store at "/fs", "/fs/fw.bin" gives "fw.bin". The name must then be in placed_; a
    // file that is in the store for another reason answers 2.
    const std::string name = file_uri.substr(prefix.size());
    std::lock_guard<std::mutex> lock(mutex_);
    if (placed_.count(name) == 0)
        return kNotDeleted;
    const bool removed = remove_file(store_, name);
    // The name is forgotten even when the removal failed, so a repeated call answers 2.
    placed_.erase(name);
    save();
    return removed ? kDeleted : kNotDeleted;
}

Transfer UpdateService::install(const std::string &uri, unsigned bank, bool reboot,
                                const FlashTarget &target) {
    Transfer t;
    const std::optional<std::string> head = package_head(uri);
    // Checked before the configured answer, so a missing package is an error whatever the scenario
    // says.
    if (!head)
        throw xcu::native::Failure(CMPI_RC_ERR_INVALID_PARAMETER, "no package file at " + uri);
    t.result = config_.install_return;
    if (t.result != kInstallJobStarted)
        return t;
    const size_t slash = uri.find_last_of('/');
    const Package p =
        read_package(*head, slash == std::string::npos ? uri : uri.substr(slash + 1), config_);
    // target runs before the lock is taken, so the callback may itself query this service without
    // blocking on mutex_.
    Job job = install_job(config_, p, target(p.kind, bank), reboot);
    std::lock_guard<std::mutex> lock(mutex_);
    t.job = start(job);
    // kForever stands for a job without a reboot. The stored copy is passed because start set
    // start_ns there, not in the local job.
    if (job.down_from != kForever)
        request_reboot(jobs_.back());
    return t;
}

std::vector<JobNow> UpdateService::jobs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<JobNow> out;
    for (const Job &j : jobs_) out.push_back({j, phase_at(j, elapsed(j))});
    return out;
}

std::optional<JobNow> UpdateService::job(const std::string &id) const {
    // Works on the snapshot from jobs(), which takes mutex_ itself; calling this with the mutex
    // held would deadlock.
    for (JobNow &j : jobs()) {
        if (j.job.id == id)
            return std::move(j);
    }
    return std::nullopt;
}

std::map<std::string, std::string> UpdateService::flashed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, std::string> out;
    for (const Job &j : jobs_) {
        // jobs_ is in starting order, so when two jobs have flashed the same identity, the later
        // one's version overwrites the earlier one's.
        if (!j.flash_id.empty() && elapsed(j) >= j.flash_at)
            out[j.flash_id] = j.flash_version;
    }
    return out;
}

}  // namespace xcu::testbed::xcucim
