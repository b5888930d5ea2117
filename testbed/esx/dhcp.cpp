/*
 * Gives simulated interfaces their DHCP addresses from a process that outlives the command.
 * request_address records a numbered request in the locked state, start_answer launches this
 * program again through a short-lived child, and answer_main in that new process reads the state,
 * sleeps without holding it, and reads it again before it writes the address. The request number
 * links the steps: a newer request changes the number in the state, so an older answer that wakes
 * up later drops itself. release_address undoes what answer_main did to the link.
 */
#include "dhcp.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <vector>

#include "command_error.h"
#include "ip_command.h"

extern char **environ;

namespace xcu::testbed::esx {

namespace {

constexpr const char *dhcp_log = "dhcp.log";
// Must agree with the "/24" that answer_main and release_address pass to the ip command.
constexpr const char *link_netmask = "255.255.255.0";
constexpr const char *answer_option = "--dhcp-answer";

std::string request_tag(const std::string &interface, long request) {
    return interface + " request " + std::to_string(request) + ": ";
}

// The NIC whose node answers the interface: the first uplink of its port
// group's switch. Empty when the switch has no uplink.
std::string uplink_of(State &s, const Interface &interface) {
    const VSwitch *vswitch = s.switch_of_portgroup(interface.portgroup);
    return vswitch && !vswitch->uplinks.empty() ? vswitch->uplinks.front() : std::string();
}

// The DHCP server behind a NIC, when it ever answers.
const DhcpServer *answering_server(State &s, const std::string &nic_name) {
    const Nic *nic = s.find_nic(nic_name);
    // The delay is tested for presence, not for its value: a delay of 0 still answers, at once.
    // The pointer leads into the state, so it must not outlive it.
    return nic && nic->dhcp && nic->dhcp->delay ? &*nic->dhcp : nullptr;
}

// Splits the delay into whole seconds and nanoseconds: 1.25 becomes 1 s and 250000000 ns. Whole
// seconds are capped at INT32_MAX so that a huge delay cannot overflow the conversion.
void sleep_seconds(double seconds) {
    timespec left{};
    double whole = std::floor(seconds);
    left.tv_sec = whole >= double(INT32_MAX) ? INT32_MAX : time_t(whole);
    left.tv_nsec = long((seconds - whole) * 1e9);
    // When a signal interrupts it, nanosleep stores the time still to go in its second argument,
    // so the loop goes on with the remainder and not with the full delay.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string own_program() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || path.empty()) {
        throw CommandError("cannot start the DHCP answer: the program's own path is unknown");
    }
    return path;
}

// In the intermediate process: start the answer and leave at once. The answer
// is a new program image, so it inherits nothing of this process's memory.
int spawn_answer(const std::string &program, const DhcpRequest &r) {
    // The strings stay in this array until posix_spawn has returned, because argv holds only
    // pointers into them. Their order is the one answer_main takes: state path, interface, request
    // number.
    std::string words[] = {"xcuesx", answer_option, r.state_path, r.interface,
                           std::to_string(r.request)};
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return 1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors the caller handed down (the product's pipes among them) must
    // not stay open while the answer waits.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. The result becomes the exit status of the
    // intermediate process, where start_answer only tells zero from the rest.
    return rc == 0 ? 0 : 1;
}

}  // namespace

std::optional<DhcpRequest> request_address(LockedState &locked, Interface &interface,
                                           const std::string &state_path) {
    State &s = locked.state();
    // Must come before the next line clears the address: release_address needs the old address to
    // take it off the link.
    release_address(locked, interface);
    interface.ipv4 = {AddressType::dhcp, "", ""};
    // The new number also cancels an answer still asleep for this interface: if that one carries 4
    // and the state now says 5, it finds the mismatch and drops itself.
    interface.dhcp_request = s.next_request++;
    const std::string tag = request_tag(interface.name, interface.dhcp_request);

    const std::string nic = uplink_of(s, interface);
    if (nic.empty()) {
        locked.append_beside(dhcp_log, tag + "no uplink, no answer will come");
        return std::nullopt;
    }
    const DhcpServer *server = answering_server(s, nic);
    if (!server) {
        locked.append_beside(dhcp_log, tag + "nothing answers on " + nic);
        return std::nullopt;
    }
    char delay[32];
    std::snprintf(delay, sizeof delay, "%g", *server->delay);
    locked.append_beside(dhcp_log, tag + "waiting " + delay + " s for " + nic);
    return DhcpRequest{state_path, interface.name, interface.dhcp_request};
}

void start_answer(const DhcpRequest &request) {
    // Looked up before the fork, so that a failure is thrown in the caller, where it can still be
    // reported.
    const std::string program = own_program();
    std::cout.flush();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        throw CommandError("cannot start the DHCP answer: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        // A new session, and a parent that ends now: the answer belongs to no
        // caller's process group and no caller waits for it.
        setsid();
        // _exit skips the exit handlers and the buffered output copied from the parent, which
        // belong to the parent alone.
        _exit(spawn_answer(program, request));
    }
    int status = 0;
    // Only the intermediate process is waited for. It ends as soon as the spawn is done, so the
    // caller is not held up for the DHCP delay and still learns whether the answer was started.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw CommandError("cannot start the DHCP answer");
    }
}

int answer_main(const std::string &state_path, const std::string &interface,
                const std::string &request_text) {
    char *end = nullptr;
    const long request = std::strtol(request_text.c_str(), &end, 10);
    // strtol leaves end at the first character it could not use, so "12x" is refused as well as an
    // empty text.
    if (request_text.empty() || *end != '\0') {
        return 1;
    }
    const std::string tag = request_tag(interface, request);
    // Finds the interface anew in the state it is given and accepts it only if it is still on DHCP
    // with this very request number. It runs before and after the sleep, since a command may have
    // changed the interface in between.
    auto still_waiting = [&](LockedState &locked) -> Interface * {
        Interface *i = locked.state().find_interface(interface);
        if (!i || i->ipv4.type != AddressType::dhcp || i->dhcp_request != request) {
            locked.append_beside(dhcp_log,
                                 tag + "dropped, the interface is gone or no longer waits");
            return nullptr;
        }
        return i;
    };

    // The block ends the first LockedState before the sleep, so other commands can use the state
    // meanwhile. The delay is copied out because the server it comes from belongs to that state.
    double delay = 0;
    {
        auto locked = LockedState::open(state_path, false, "");
        if (!locked) {
            return 0;  // the state is gone: the simulated host was taken down
        }
        Interface *i = still_waiting(*locked);
        const DhcpServer *server =
            i ? answering_server(locked->state(), uplink_of(locked->state(), *i)) : nullptr;
        if (!server) {
            return 0;
        }
        delay = *server->delay;
    }
    sleep_seconds(delay);

    auto locked = LockedState::open(state_path, false, "");
    if (!locked) {
        return 0;
    }
    Interface *i = still_waiting(*locked);
    if (!i) {
        return 0;
    }
    // The uplink and its server are looked up again: the state was reopened, and the switch may
    // have another first uplink by now.
    const std::string nic = uplink_of(locked->state(), *i);
    const DhcpServer *server = answering_server(locked->state(), nic);
    if (!server) {
        return 0;
    }
    const std::string address = server->address;
    if (links_are_simulated()) {
        // The link is changed before the state. If the ip command fails, the function returns
        // without a commit and the interface stays without an address.
        int rc = run_ip({"addr", "replace", address + "/24", "dev", nic});
        if (rc != 0) {
            locked->append_beside(dhcp_log, tag + "ip addr replace on " + nic +
                                                " failed with status " + std::to_string(rc));
            return 1;
        }
        // Set only when an address was really put on a link. An empty leased_nic tells
        // release_address that there is nothing to take off.
        i->leased_nic = nic;
    }
    i->ipv4.address = address;
    i->ipv4.netmask = link_netmask;
    locked->commit();
    locked->append_beside(dhcp_log, tag + "answered " + address + " on " + nic);
    return 0;
}

// Call this while ipv4.address still holds the leased address, so before it is overwritten or the
// interface is erased. Without a leased NIC it does nothing. A failing ip command is only logged
// and the NIC is forgotten all the same, so the calling command goes on and the removal is not
// tried twice.
void release_address(LockedState &locked, Interface &interface) {
    if (!interface.leased_nic.empty()) {
        int rc =
            run_ip({"addr", "del", interface.ipv4.address + "/24", "dev", interface.leased_nic});
        if (rc != 0) {
            locked.append_beside(dhcp_log, interface.name + ": ip addr del on " +
                                               interface.leased_nic + " failed with status " +
                                               std::to_string(rc));
        }
        interface.leased_nic.clear();
    }
}

}  // namespace xcu::testbed::esx
