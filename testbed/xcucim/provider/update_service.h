// The XCU's file transfer and software installation services behind the
// methods of ZAV_FileTransferService and ZAV_SoftwareInstallationService:
// transfers into the file store, install jobs that flash a bank, and the
// reboot that follows. The jobs, the files placed and hence the flashed
// versions are kept in the node's state file, so that they outlive the
// provider across the XCU's reboot. Any number of threads may call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "xcucim/update_model.h"

namespace xcu::testbed::xcucim {

struct Transfer {
    std::uint32_t result = 0;
    std::optional<std::string> destination;  // DestinationURI
    std::optional<std::string> job;          // InstanceID of the job started
};

// A job as it stands now.
struct JobNow {
    Job job;
    Phase phase;
};

// The InstanceID of the software identity that holds kind in bank (0
// primary, 1 backup), or "" when the XCU has none.
using FlashTarget = std::function<std::string(const std::string &kind, unsigned bank)>;

class UpdateService {
   public:
    // node_dir holds update.json (the scenario's section), the state file and
    // the reboot request; store is the file store; sources_base the folder
    // relative source paths start from.
    UpdateService(std::string node_dir, std::string store, std::string sources_base, double scale);

    Transfer via_tftp(const std::string &source);
    Transfer via_url(const std::string &source);
    // 0 when a file the XCU placed was removed, 2 otherwise.
    std::uint32_t delete_file(const std::string &file_uri);
    // Throws xcu::native::Failure when uri names no package file.
    Transfer install(const std::string &uri, unsigned bank, bool reboot, const FlashTarget &target);

    std::vector<JobNow> jobs() const;
    std::optional<JobNow> job(const std::string &id) const;
    // InstanceID -> VersionString of what the ended install jobs flashed.
    std::map<std::string, std::string> flashed() const;

   private:
    std::string start(Job job);  // the job's InstanceID; call with mutex_ held
    void save() const;           // call with mutex_ held
    void request_reboot(const Job &job) const;
    double elapsed(const Job &job) const;

    const std::string dir_, store_, sources_base_;
    const double scale_;
    UpdateConfig config_;
    mutable std::mutex mutex_;
    std::vector<Job> jobs_;
    std::set<std::string> placed_;
    unsigned next_ = 1;
};

}  // namespace xcu::testbed::xcucim
