#include "xcu/private_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xcu {

PrivateFile &PrivateFile::operator=(PrivateFile &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

PrivateFile::~PrivateFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

PrivateFile open_private_file(const char *path, int flags, mode_t mode) {
    if (path == nullptr) {
        return {};
    }
    // O_NONBLOCK: opening a FIFO or a device must not wait for its other end.
    // O_NOCTTY: a terminal planted at the path never becomes ours.
    const int open_flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    do {
        fd = open(path, open_flags, mode);
    } while (fd < 0 && errno == EINTR);
    PrivateFile file(fd);
    if (!file) {
        return {};
    }
    // Judged on what was opened, not on the path, which can change meanwhile.
    // A second name would be a hard link to a file elsewhere.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        return {};
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        return {};
    }
    if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
        return {};
    }
    return file;
}

bool is_private_dir(const char *path) {
    struct stat st {};
    return path != nullptr && lstat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool is_private_dir_or_missing(const char *path) {
    struct stat st {};
    return path != nullptr && ((lstat(path, &st) != 0 && errno == ENOENT) || is_private_dir(path));
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace xcu
