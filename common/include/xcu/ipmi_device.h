// An open IPMI driver device of the host, closed however its user's work ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace xcu {

// The descriptor of the device at path opened for requests, or -1.
inline int open_ipmi_device(const char *path) {
    if (path == nullptr) {
        return -1;
    }
    const int fd = open(path, O_RDWR);
    return fd < 0 ? -1 : fd;
}

inline void close_ipmi_device(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

class IpmiDevice {
   public:
    explicit IpmiDevice(const char *path) : fd_(open_ipmi_device(path)) {}
    ~IpmiDevice() { close(); }
    IpmiDevice(const IpmiDevice &) = delete;
    IpmiDevice &operator=(const IpmiDevice &) = delete;

    // Closes the device in use and opens path; false when it can't be opened.
    bool reopen(const char *path) {
        close();
        fd_ = open_ipmi_device(path);
        return fd_ >= 0;
    }
    void close() {
        close_ipmi_device(fd_);
        fd_ = -1;
    }
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

   private:
    int fd_ = -1;
};

}  // namespace xcu
