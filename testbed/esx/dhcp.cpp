#include "dhcp.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "command_error.h"
#include "ip_command.h"

namespace esx {

namespace {

constexpr const char* dhcp_log = "dhcp.log";
constexpr const char* link_netmask = "255.255.255.0";

std::string request_tag(const std::string& interface, long request) {
    return interface + " request " + std::to_string(request) + ": ";
}

void sleep_seconds(double seconds) {
    timespec left{};
    double whole = std::floor(seconds);
    left.tv_sec = whole >= double(INT32_MAX) ? INT32_MAX : time_t(whole);
    left.tv_nsec = long((seconds - whole) * 1e9);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void detach_stdio() {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) {
            ::close(null);
        }
    }
    // Descriptors the caller handed down (the product's pipes among them) must
    // not stay open while the answer waits.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
    }
}

void answer(const DhcpRequest& r) {
    sleep_seconds(r.delay);
    auto locked = LockedState::open(r.state_path, false, "");
    if (!locked) {
        return;  // the state is gone: the simulated host was taken down
    }
    const std::string tag = request_tag(r.interface, r.request);
    Interface* i = locked->state().find_interface(r.interface);
    if (!i || i->ipv4.type != AddressType::dhcp || i->dhcp_request != r.request) {
        locked->append_beside(dhcp_log, tag + "dropped, the interface is gone or no longer waits");
        return;
    }
    if (links_are_simulated()) {
        int rc = run_ip({"addr", "replace", r.address + "/24", "dev", r.nic});
        if (rc != 0) {
            locked->append_beside(dhcp_log, tag + "ip addr replace on " + r.nic +
                                                " failed with status " + std::to_string(rc));
            return;
        }
        i->leased_nic = r.nic;
    }
    i->ipv4.address = r.address;
    i->ipv4.netmask = link_netmask;
    locked->commit();
    locked->append_beside(dhcp_log, tag + "answered " + r.address + " on " + r.nic);
}

}  // namespace

std::optional<DhcpRequest> request_address(LockedState& locked, Interface& interface,
                                           const std::string& state_path) {
    State& s = locked.state();
    release_address(locked, interface);
    interface.ipv4 = {AddressType::dhcp, "", ""};
    interface.dhcp_request = s.next_request++;
    const std::string tag = request_tag(interface.name, interface.dhcp_request);

    const VSwitch* vswitch = s.switch_of_portgroup(interface.portgroup);
    if (!vswitch || vswitch->uplinks.empty()) {
        locked.append_beside(dhcp_log, tag + "no uplink, no answer will come");
        return std::nullopt;
    }
    const std::string& nic_name = vswitch->uplinks.front();
    const Nic* nic = s.find_nic(nic_name);
    if (!nic || !nic->dhcp || !nic->dhcp->delay) {
        locked.append_beside(dhcp_log, tag + "nothing answers on " + nic_name);
        return std::nullopt;
    }
    char delay[32];
    std::snprintf(delay, sizeof delay, "%g", *nic->dhcp->delay);
    locked.append_beside(dhcp_log, tag + "waiting " + delay + " s for " + nic_name);
    return DhcpRequest{state_path,          interface.name,       interface.dhcp_request,
                       nic_name,            nic->dhcp->address,   *nic->dhcp->delay};
}

void start_answer(const DhcpRequest& request) {
    std::cout.flush();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        throw CommandError("cannot start the DHCP answer: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        // Double fork in a new session: the answer belongs to no caller's
        // process group and no caller waits for it.
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) {
            _exit(grandchild < 0 ? 1 : 0);
        }
        if (chdir("/") != 0) {
            _exit(1);
        }
        detach_stdio();
        try {
            answer(request);
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw CommandError("cannot start the DHCP answer");
    }
}

void release_address(LockedState& locked, Interface& interface) {
    if (!interface.leased_nic.empty()) {
        int rc = run_ip({"addr", "del", interface.ipv4.address + "/24", "dev", interface.leased_nic});
        if (rc != 0) {
            locked.append_beside(dhcp_log, interface.name + ": ip addr del on " +
                                               interface.leased_nic + " failed with status " +
                                               std::to_string(rc));
        }
        interface.leased_nic.clear();
    }
}

}  // namespace esx
