// Files the product keeps in folders that every user may write (/tmp,
// /var/tmp): flag files, logs, status files. Any local user can put a link,
// a FIFO, a device, a socket, a directory or a file of their own at such a
// path before the product opens it. Every open of such a path goes through
// open_private_file.
#pragma once

#include <string_view>

#include <sys/types.h>

namespace xcu {

// An open descriptor, closed with its owner; -1 when nothing is open.
class PrivateFile {
   public:
    PrivateFile() = default;
    explicit PrivateFile(int fd) : fd_(fd) {}
    PrivateFile(PrivateFile &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PrivateFile &operator=(PrivateFile &&other) noexcept;
    PrivateFile(const PrivateFile &) = delete;
    PrivateFile &operator=(const PrivateFile &) = delete;
    ~PrivateFile();

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Hands the descriptor over (to fdopen, say), which then closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

   private:
    int fd_ = -1;
};

// Opens path with flags (an access mode and any of O_CREAT, O_APPEND,
// O_TRUNC) and, for a file it creates, mode. The open never follows a link at
// path and never blocks; the file is used only when it is a regular file with
// one name that belongs to the running user (effective user ID). Anything
// else is closed again and counts as a file that can't be opened: nothing is
// open in the result. O_TRUNC takes effect only once the file has passed, so
// a file that is not used is never emptied. The descriptor blocks as usual
// and is closed on exec. Only the last component of path is checked: the
// folders above it are taken as they are, so a file in a folder of its own
// below /tmp needs that folder checked first.
PrivateFile open_private_file(const char *path, int flags, mode_t mode);

// True when path is a directory itself (not a link to one) that belongs to
// the running user and that neither group nor others may write: nobody else
// can then put or swap anything inside it. Only path itself is looked at.
bool is_private_dir(const char *path);

// True when nothing is at path, or it is a private directory as above: a
// folder that may be cleared or made anew.
bool is_private_dir_or_missing(const char *path);

// Writes all of text to fd, going on after interruptions. False when a
// write fails.
bool write_all(int fd, std::string_view text);

}  // namespace xcu
