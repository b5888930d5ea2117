// An open IPMI device that is closed however its user's work ends.
#pragma once

#include "xcuaccess/ipmi.h"

namespace xcuaccess::internal {

class IpmiDevice {
   public:
    IpmiDevice() = default;
    explicit IpmiDevice(const char *path) : fd_(connect_ipmi(path)) {}
    ~IpmiDevice() { close(); }
    IpmiDevice(const IpmiDevice &) = delete;
    IpmiDevice &operator=(const IpmiDevice &) = delete;

    // Closes the device in use and opens path; false when it can't be opened.
    bool reopen(const char *path) {
        close();
        fd_ = connect_ipmi(path);
        return fd_ >= 0;
    }
    void close() {
        disconnect_ipmi(fd_);
        fd_ = -1;
    }
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

   private:
    int fd_ = -1;
};

}  // namespace xcuaccess::internal
