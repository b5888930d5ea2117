/*
 * Keeps the State in a JSON file that one command at a time may work on. LockedState::open() locks
 * the file, reads it and returns an object that holds both the lock and the state; closing its
 * descriptor gives the lock up. commit() writes a second file and renames it over the first, so
 * the path can come to name another file while someone waits for the lock. That is why open()
 * compares the two and starts again when they differ. An empty file counts as no state yet.
 */
#include "state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "command_error.h"
#include "initial_state.h"

namespace xcu::testbed::esx {

namespace {

// Reads errno at the time of the call, so it has to run before a close() or unlink() that may
// overwrite the value.
std::string errno_text() { return std::strerror(errno); }

std::string read_all(int fd) {
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw CommandError("cannot read the state file: " + errno_text());
        }
        if (n == 0) {
            return text;
        }
        text.append(buf, size_t(n));
    }
}

void write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw CommandError("cannot write the state file: " + errno_text());
        }
        // write() may take only part of the text, so the loop goes on from where it stopped.
        done += size_t(n);
    }
}

std::string folder_of(const std::string &path) {
    std::filesystem::path p(path);
    // A bare file name such as "state.json" has no parent path, and its folder is the current one.
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace

std::optional<LockedState> LockedState::open(const std::string &path, bool create,
                                             const std::string &scenario_path) {
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(folder_of(path), ec);
        if (ec) {
            throw CommandError("cannot create the folder of the state file " + path + ": " +
                               ec.message());
        }
    }
    for (;;) {
        // O_CLOEXEC keeps the descriptor out of programs started from here; an flock lock lasts as
        // long as any copy of the descriptor is open.
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
        if (fd < 0) {
            if (!create && errno == ENOENT) {
                return std::nullopt;
            }
            throw CommandError("cannot open the state file " + path + ": " + errno_text());
        }
        int rc;
        // Waits until the other holder lets go, and waits again when a signal interrupts it.
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (rc != 0 || ::fstat(fd, &held) != 0) {
            std::string why = errno_text();
            ::close(fd);
            throw CommandError("cannot lock the state file " + path + ": " + why);
        }
        // Another command may have renamed a new state over the path while we
        // waited: then this lock guards a file nobody reads any more.
        if (::stat(path.c_str(), &named) != 0) {
            int err = errno;
            ::close(fd);
            if (err != ENOENT) {
                throw CommandError("cannot look at the state file " + path + ": " +
                                   std::strerror(err));
            }
            if (!create) {
                return std::nullopt;
            }
            // The file vanished during the wait; the next round creates it again through O_CREAT.
            continue;
        }
        // Only inode and device together identify a file, since inode numbers repeat across file
        // systems.
        if (named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            ::close(fd);
            continue;
        }
        try {
            std::string text = read_all(fd);
            // The file is empty when O_CREAT has just made it, or when an earlier command ended
            // before its commit.
            if (text.empty()) {
                if (!create) {
                    ::close(fd);
                    return std::nullopt;
                }
                // The true marks the state as unsaved, which tells run() to commit it even if the
                // command changes nothing. If initial_state() throws, the handler below closes the
                // descriptor.
                return LockedState(fd, path, initial_state(scenario_path), true);
            }
            State state;
            try {
                state = nlohmann::json::parse(text).get<State>();
            } catch (const std::exception &e) {
                throw CommandError("the state file " + path + " is damaged: " + e.what());
            }
            return LockedState(fd, path, std::move(state), false);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
}

LockedState::LockedState(LockedState &&other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      state_(std::move(other.state_)),
      unsaved_(other.unsaved_) {
    // The moved-from object must not close the descriptor in its destructor, as that would release
    // the lock the new object relies on.
    other.fd_ = -1;
}

LockedState::~LockedState() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

void LockedState::commit() {
    // The temporary file lies in the same folder, so rename() stays within one file system and
    // swaps the files in one step. Readers find either the old state or the new one, not half of
    // it.
    const std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw CommandError("cannot write the state file " + tmp + ": " + errno_text());
    }
    try {
        write_all(fd, nlohmann::json(state_).dump(2) + "\n");
        // Flushed before the rename, so that after a crash the path does not name a file whose
        // content never reached the disk.
        if (::fsync(fd) != 0) {
            throw CommandError("cannot write the state file " + tmp + ": " + errno_text());
        }
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
        std::string why = errno_text();
        ::unlink(tmp.c_str());
        throw CommandError("cannot replace the state file " + path_ + ": " + why);
    }
    // The lock still belongs to the replaced file, so others can now lock the new one. A commit
    // should be the last change made through this object.
    unsaved_ = false;
}

void LockedState::append_beside(const std::string &file_name, const std::string &line) const {
    const std::string log = (std::filesystem::path(folder_of(path_)) / file_name).string();
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        // The log is optional: failing to open it is ignored, so the command goes on.
        return;
    }
    // Joined first so that the line and its newline go out in one write, which O_APPEND puts at
    // the end of the file.
    std::string text = line + "\n";
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;  // a log line that cannot be written changes nothing the commands do
    ::close(fd);
}

}  // namespace xcu::testbed::esx
