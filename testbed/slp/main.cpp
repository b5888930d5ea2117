// xcuslpd: the SLP service agent of one simulated XCU. Started by the
// simulated host in the node's network namespace as
//   xcuslpd --scenario FILE --node INDEX
// it listens on UDP 427, the SLP multicast group of its links and TCP 427, answers
// what its node's "slp" section advertises, writes one line per received
// message to $XCU_SIM_DIR/xcuslpd.INDEX.log, and creates
// $XCU_SIM_DIR/ready/INDEX.xcuslpd once it listens. It runs until killed.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent.h"
#include "scenario/scenario.h"
#include "slpwire/slp_wire.h"

namespace {

struct Interface {
    unsigned index;
    std::string addr;
};

std::vector<Interface> own_interfaces() {
    std::vector<Interface> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return out;
    }
    std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> guard(list, freeifaddrs);
    for (ifaddrs *p = list; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET ||
            (p->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(p->ifa_addr)->sin_addr, text,
                  sizeof text);
        out.push_back(Interface{if_nametoindex(p->ifa_name), text});
    }
    return out;
}

int open_listener(const std::vector<Interface> &ifs) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(xcu::slp::kPort);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        std::perror("xcuslpd: bind UDP 427");
        close(fd);
        return -1;
    }
    for (const auto &i : ifs) {
        ip_mreqn mreq{};
        inet_pton(AF_INET, xcu::slp::kMulticastGroup, &mreq.imr_multiaddr);
        mreq.imr_ifindex = int(i.index);
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 &&
            errno != EADDRINUSE) {
            std::perror("xcuslpd: join 239.255.255.253");
        }
    }
    return fd;
}

// TCP on port 427, for user agents that fetch a reply again whole after a
// datagram reply was cut short (RFC 2608 section 7).
int open_stream_listener() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(xcu::slp::kPort);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0) {
        std::perror("xcuslpd: listen TCP 427");
        close(fd);
        return -1;
    }
    return fd;
}

bool read_exact(int fd, uint8_t *out, size_t n) {
    while (n > 0) {
        ssize_t got = recv(fd, out, n, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        n -= size_t(got);
    }
    return true;
}

// One request per connection: its header's length says where it ends; one
// that claims more than a datagram can hold, or stalls, is dropped unread.
void serve_stream(int listener, const xcu::testbed::slp_agent::AgentConfig &config,
                  xcu::testbed::slp_agent::AgentState &state, std::ofstream &log) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    int fd = accept4(listener, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::vector<uint8_t> request(5);
    bool ok = read_exact(fd, request.data(), request.size());
    size_t length = ok ? size_t(request[2]) << 16 | size_t(request[3]) << 8 | request[4] : 0;
    char src[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, src, sizeof src);
    if (ok && length >= xcu::slp::kHeaderFixed && length <= 65535) {
        request.resize(length);
        ok = read_exact(fd, request.data() + 5, length - 5);
    } else {
        ok = false;
    }
    if (!ok) {
        log << src << ':' << ntohs(from.sin_port)
            << " tcp dropped: incomplete or oversized request\n";
    } else {
        xcu::testbed::slp_agent::Received in;
        in.datagram = request;
        in.stream = true;
        in.sender = src;
        for (const auto &i : own_interfaces()) {
            in.own_addrs.push_back(i.addr);
        }
        xcu::testbed::slp_agent::Answer a = xcu::testbed::slp_agent::answer(config, in, &state);
        log << src << ':' << ntohs(from.sin_port) << " tcp " << a.note << '\n';
        if (a.reply) {
            send(fd, a.reply->data(), a.reply->size(), MSG_NOSIGNAL);
        }
    }
    log.flush();
    close(fd);
}

bool is_group_or_broadcast(in_addr dst) {
    uint32_t a = ntohl(dst.s_addr);
    return IN_MULTICAST(a) || a == INADDR_BROADCAST || (a & 0xFF) == 0xFF;
}

void serve(int fd, int stream_fd, const xcu::testbed::slp_agent::AgentConfig &config,
           std::ofstream &log) {
    std::vector<uint8_t> buffer(65536);
    xcu::testbed::slp_agent::AgentState state;
    while (true) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stream_fd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[1].revents & POLLIN) {
            serve_stream(stream_fd, config, state, log);
        }
        if (!(p[0].revents & POLLIN)) {
            continue;
        }
        sockaddr_in from{};
        char control[256];
        iovec iov{buffer.data(), buffer.size()};
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT);
        if (n < 0) {
            continue;
        }
        bool multicast = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                multicast = is_group_or_broadcast(info.ipi_addr);
            }
        }
        xcu::testbed::slp_agent::Received in;
        in.datagram = std::span<const uint8_t>(buffer.data(), size_t(n));
        in.multicast = multicast;
        for (const auto &i : own_interfaces()) {
            in.own_addrs.push_back(i.addr);
        }
        if ((mh.msg_flags & MSG_TRUNC) != 0) {
            in.datagram = {};  // larger than any SLP datagram: never read
        }
        char src[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, src, sizeof src);
        in.sender = src;
        xcu::testbed::slp_agent::Answer a = xcu::testbed::slp_agent::answer(config, in, &state);
        log << src << ':' << ntohs(from.sin_port) << (multicast ? " multicast " : " unicast ")
            << a.note << '\n';
        log.flush();
        if (a.reply) {
            sendto(fd, a.reply->data(), a.reply->size(), 0, reinterpret_cast<sockaddr *>(&from),
                   sizeof from);
        }
    }
}

int usage() {
    std::fprintf(stderr, "usage: xcuslpd --scenario FILE --node INDEX\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string scenario_path;
    int node = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--scenario") {
            scenario_path = argv[i + 1];
        } else if (opt == "--node") {
            node = std::atoi(argv[i + 1]);
        } else {
            return usage();
        }
    }
    if (scenario_path.empty() || node < 0 || argc % 2 == 0) {
        return usage();
    }
    try {
        xcu::testbed::Scenario s = xcu::testbed::load_scenario(scenario_path);
        if (size_t(node) >= s.nodes.size()) {
            std::fprintf(stderr, "xcuslpd: no node %d in the scenario\n", node);
            return 1;
        }
        const auto &raw_node = s.raw["nodes"][size_t(node)];
        xcu::testbed::slp_agent::AgentConfig config = xcu::testbed::slp_agent::parse_agent_config(
            raw_node.contains("slp") ? raw_node["slp"] : nlohmann::json(),
            s.nodes[size_t(node)].xcu_addr);
        int fd = open_listener(own_interfaces());
        int stream_fd = open_stream_listener();
        if (fd < 0 || stream_fd < 0) {
            return 1;
        }
        const char *sim = std::getenv("XCU_SIM_DIR");
        std::filesystem::path dir = sim != nullptr && *sim != '\0' ? sim : "/run/xcusim";
        std::filesystem::create_directories(dir / "ready");
        std::ofstream log(dir / ("xcuslpd." + std::to_string(node) + ".log"), std::ios::app);
        std::ofstream(dir / "ready" / (std::to_string(node) + ".xcuslpd")).put('\n');
        serve(fd, stream_fd, config, log);
        close(fd);
        close(stream_fd);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "xcuslpd: %s\n", e.what());
        return 1;
    }
    return 1;
}
