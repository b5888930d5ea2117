/*
 * Turns an interface list, or the lack of one, into the distinct IPv4 addresses that a search
 * binds its sockets to. A listed entry is tried as an address literal first and looked up as an
 * interface name only if that fails. Names and the default choice both read the system's list from
 * getifaddrs, held by an owning pointer that frees it. Entries that match nothing are dropped
 * silently, so either result can be empty and the caller must decide what that means.
 */
#include "interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace xcu::slp {
namespace {

struct IfAddrsFree {
    void operator()(ifaddrs *p) const { freeifaddrs(p); }
};
using IfAddrs = std::unique_ptr<ifaddrs, IfAddrsFree>;

IfAddrs interface_addresses() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        // Callers walk the list from this pointer, so on failure their loops run zero times and no
        // address is found.
        return nullptr;
    }
    return IfAddrs(list);
}

bool is_local(in_addr addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    // The port is left at 0, so the kernel picks a free one and a port already in use cannot make
    // a local address look foreign.
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

void add_unique(std::vector<in_addr> &out, in_addr a) {
    if (std::none_of(out.begin(), out.end(),
                     [&](const in_addr &b) { return b.s_addr == a.s_addr; })) {
        out.push_back(a);
    }
}

}  // namespace

std::vector<in_addr> resolve_interface_list(const std::string &list) {
    std::vector<in_addr> out;
    IfAddrs ifs;
    std::string_view rest(list);
    while (true) {
        size_t comma = rest.find(',');
        // With no comma left, find() gives npos and substr() takes all the rest. The copy into a
        // string supplies the terminating null that inet_pton needs.
        std::string token(trim(rest.substr(0, comma)));
        if (!token.empty()) {
            in_addr a{};
            if (inet_pton(AF_INET, token.c_str(), &a) == 1) {
                if (is_local(a)) {
                    add_unique(out, a);
                }
            } else {
                // The system list is fetched at the first name and reused for later ones; a list
                // of literals never needs it.
                if (!ifs) {
                    ifs = interface_addresses();
                }
                for (ifaddrs *p = ifs.get(); p != nullptr; p = p->ifa_next) {
                    if (p->ifa_addr != nullptr && p->ifa_addr->sa_family == AF_INET &&
                        token == p->ifa_name) {
                        add_unique(out, reinterpret_cast<sockaddr_in *>(p->ifa_addr)->sin_addr);
                        break;
                    }
                }
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::vector<in_addr> default_interfaces() {
    std::vector<in_addr> out;
    IfAddrs ifs = interface_addresses();
    for (ifaddrs *p = ifs.get(); p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        unsigned flags = p->ifa_flags;
        if ((flags & IFF_UP) && (flags & IFF_MULTICAST) && !(flags & IFF_LOOPBACK)) {
            add_unique(out, reinterpret_cast<sockaddr_in *>(p->ifa_addr)->sin_addr);
        }
    }
    return out;
}

}  // namespace xcu::slp
