// The state file, held under an exclusive flock for as long as a command runs.
//
// Several commands may run at once. A new state is written to a temporary file
// and renamed over the old one, so a reader never sees half a file; because
// the rename replaces the locked inode, a lock is only good once it is known
// to be on the file the path names now (see open()).
#pragma once

#include <optional>
#include <string>

#include "model.h"

namespace xcu::testbed::esx {

class LockedState {
   public:
    // Locks the state at path. With create, a missing state (or an empty file
    // left by a run that died) is made from the scenario at scenario_path, and
    // the folder is created; without it, a missing state gives nullopt.
    // Throws CommandError on any other failure.
    static std::optional<LockedState> open(const std::string &path, bool create,
                                           const std::string &scenario_path);

    LockedState(LockedState &&other) noexcept;
    LockedState &operator=(LockedState &&) = delete;
    ~LockedState();

    State &state() { return state_; }
    // True when the state was just made from the scenario and must be written.
    bool unsaved() const { return unsaved_; }
    // Writes the state (temporary file, then rename). Throws CommandError.
    void commit();
    // Appends one line to a log file beside the state file; failures are ignored.
    void append_beside(const std::string &file_name, const std::string &line) const;

   private:
    LockedState(int fd, std::string path, State state, bool unsaved)
        : fd_(fd), path_(std::move(path)), state_(std::move(state)), unsaved_(unsaved) {}

    int fd_ = -1;
    std::string path_;
    State state_;
    bool unsaved_ = false;  // made from the scenario and not yet written
};

}  // namespace xcu::testbed::esx
