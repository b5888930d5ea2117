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

#include <algorithm>
#include <cerrno>
#include <chrono>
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

// One IPv4 address together with its interface's index. An interface with two such addresses
// yields two entries with the same index.
struct Interface {
    unsigned index;
    std::string addr;
};

// Lists the IPv4 addresses outside loopback. When getifaddrs fails the list is empty, just as on a
// host that has no such address.
std::vector<Interface> own_interfaces() {
    std::vector<Interface> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return out;
    }
    std::unique_ptr<ifaddrs, void (*)(ifaddrs *)> guard(list, freeifaddrs);
    for (ifaddrs *p = list; p != nullptr; p = p->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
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

// Returns a bound UDP socket that the caller must close, or -1. A failed group join is only
// reported, since the socket can still serve unicast requests.
int open_listener(const std::vector<Interface> &ifs) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Makes the kernel attach the destination address to received datagrams; serve() needs it to
    // tell multicast from unicast.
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
        // EADDRINUSE means the group is already joined on this interface, which happens when an
        // interface is listed once for each of its addresses.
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
    // Lets a restarted agent bind while connections of an earlier run still linger in TIME_WAIT.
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

using Clock = std::chrono::steady_clock;

// A TCP peer carries one request per connection; its header's length says
// where it ends. The whole exchange must be over within kStreamExchange of the
// accept, and at most kStreamPeers are served at once (a new one pushes out
// the oldest), so that slow or silent peers hold neither the agent nor each
// other.
constexpr auto kStreamExchange = std::chrono::seconds(2);
constexpr size_t kStreamPeers = 16;

// A connection first fills request, then drains reply; answered marks the switch between the two.
// The struct does not close fd itself: StreamServer does so in finish() or in its destructor.
struct StreamPeer {
    int fd = -1;
    std::string name;  // address:port, for the log
    Clock::time_point deadline;
    std::vector<uint8_t> request;  // as read so far
    std::vector<uint8_t> reply;    // what is still to be sent
    bool answered = false;
};

// The request's full length once its header's length field is in; 0 before.
size_t wanted_length(const std::vector<uint8_t> &request) {
    // The length occupies bytes 2 to 4, so five bytes must be in before it can be read.
    if (request.size() < 5) {
        return 0;
    }
    // The field is 24 bits, high byte first: 00 01 2C gives 256 + 44 = 300.
    return size_t(request[2]) << 16 | size_t(request[3]) << 8 | request[4];
}

// Runs the TCP exchanges inside the caller's poll loop. Each round is watch(), poll with
// timeout_ms(), then serve() with the same descriptors; peers_ must not change in between, because
// entry i of the poll list belongs to peers_[i - 1].
class StreamServer {
   public:
    StreamServer(int listener, const xcu::testbed::slp_agent::AgentConfig &config,
                 xcu::testbed::slp_agent::AgentState &state, std::ofstream &log)
        : listener_(listener), config_(config), state_(state), log_(log) {}
    // Closes the peers' descriptors only; the listener stays with main().
    ~StreamServer() {
        for (auto &p : peers_) {
            close(p.fd);
        }
    }
    // A copy would close the same descriptors a second time.
    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    // The descriptors to watch: the listener first, then one per peer.
    std::vector<pollfd> watch() const {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const auto &p : peers_) {
            // A peer is watched for writing only once it has a reply, as an idle socket is nearly
            // always writable and would keep poll from sleeping.
            fds.push_back({p.fd, short(p.answered ? POLLOUT : POLLIN), 0});
        }
        return fds;
    }

    // The poll time-out until the next deadline, -1 with no peer.
    int timeout_ms() const {
        if (peers_.empty()) {
            return -1;
        }
        auto first = peers_.front().deadline;
        for (const auto &p : peers_) {
            first = std::min(first, p.deadline);
        }
        // The cast cuts off fractions, so one millisecond is added to keep poll from waking just
        // before the deadline: 1.6 ms left becomes 1, then 2. A deadline already passed gives 0,
        // and poll returns at once.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
        return int(std::clamp<long long>(left + 1, 0, 60000));
    }

    // Serves what fds (from watch(), after poll) says is ready.
    void serve(const std::vector<pollfd> &fds) {
        // Goes from the last peer to the first because finish() erases an element and shifts those
        // behind it; the lower indexes still to be visited keep matching fds.
        for (size_t i = fds.size() - 1; i >= 1; --i) {
            if (fds[i].revents != 0 && !step(peers_[i - 1])) {
                finish(i - 1);
            }
        }
        // Indexes may no longer match fds after the loop above, so deadlines are checked over
        // peers_ itself, again backwards because drop() erases.
        const auto now = Clock::now();
        for (size_t i = peers_.size(); i-- > 0;) {
            if (now >= peers_[i].deadline) {
                drop(i);
            }
        }
        // New peers come last, since accepting can push out the oldest and shift the indexes. One
        // is taken per round; poll reports the listener again while others wait.
        if (fds[0].revents & POLLIN) {
            accept_peer();
        }
    }

   private:
    void accept_peer() {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = accept4(listener_, reinterpret_cast<sockaddr *>(&from), &len,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        // Peers are appended as they are accepted, so index 0 is the oldest.
        if (peers_.size() >= kStreamPeers) {
            drop(0);
        }
        char src[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, src, sizeof src);
        StreamPeer p;
        p.fd = fd;
        p.name = std::string(src) + ':' + std::to_string(ntohs(from.sin_port));
        // Set once and not extended by later traffic, so a peer that sends a byte now and then
        // gains no time.
        p.deadline = Clock::now() + kStreamExchange;
        peers_.push_back(std::move(p));
    }

    // Reads or writes what the peer is ready for. False once it is done with.
    bool step(StreamPeer &p) {
        if (p.answered) {
            // With MSG_NOSIGNAL a connection closed by the peer shows up as an error here instead
            // of a SIGPIPE that would end the process.
            const ssize_t n = send(p.fd, p.reply.data(), p.reply.size(), MSG_NOSIGNAL);
            if (n < 0) {
                return errno == EAGAIN || errno == EINTR;
            }
            // send may take only a part: of 5000 bytes with 3000 taken, 2000 stay for the next
            // POLLOUT. Once nothing is left, false makes the caller close the connection.
            p.reply.erase(p.reply.begin(), p.reply.begin() + n);
            return !p.reply.empty();
        }
        uint8_t buf[4096];
        const ssize_t n = recv(p.fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        // Zero means the peer closed its side before the request was complete.
        if (n <= 0) {
            log_dropped(p);
            return false;
        }
        p.request.insert(p.request.end(), buf, buf + n);
        const size_t length = wanted_length(p.request);
        if (length == 0) {
            return true;
        }
        // Bytes beyond the stated length also end the exchange, as a connection carries one
        // request. With a length of 300, 200 bytes wait for more, 300 are answered and 301 are
        // dropped.
        if (length < xcu::slp::kHeaderFixed || length > 65535 || p.request.size() > length) {
            log_dropped(p);
            return false;
        }
        if (p.request.size() < length) {
            return true;
        }
        return answer(p);
    }

    // Hands the complete request to the agent and starts sending. False means there is no reply
    // and the connection is to be closed; the agent's note is logged either way.
    bool answer(StreamPeer &p) {
        xcu::testbed::slp_agent::Received in;
        in.datagram = p.request;
        in.stream = true;
        // The name is an IPv4 address, a colon and the port, so cutting at the first colon leaves
        // the address.
        in.sender = p.name.substr(0, p.name.find(':'));
        for (const auto &i : own_interfaces()) {
            in.own_addrs.push_back(i.addr);
        }
        // The qualified name is needed, because plain answer would find this member function.
        xcu::testbed::slp_agent::Answer a = xcu::testbed::slp_agent::answer(config_, in, &state_);
        log_ << p.name << " tcp " << a.note << '\n';
        log_.flush();
        if (!a.reply) {
            return false;
        }
        p.answered = true;
        p.reply = std::move(*a.reply);
        // Tries to send at once, so a reply that fits the socket buffer needs no further poll
        // round.
        return step(p);
    }

    void log_dropped(const StreamPeer &p) {
        log_ << p.name << " tcp dropped: incomplete or oversized request\n";
        log_.flush();
    }

    // A peer that did not get its exchange done in time.
    void drop(size_t i) {
        // An answered peer already has its line in the log, so only an unanswered one is logged as
        // dropped.
        if (!peers_[i].answered) {
            log_dropped(peers_[i]);
        }
        finish(i);
    }

    // Invalidates references to this peer and the ones behind it. That is why step() only reports
    // that a peer is done and leaves the removal to serve().
    void finish(size_t i) {
        close(peers_[i].fd);
        peers_.erase(peers_.begin() + long(i));
    }

    int listener_;
    const xcu::testbed::slp_agent::AgentConfig &config_;
    xcu::testbed::slp_agent::AgentState &state_;
    std::ofstream &log_;
    std::vector<StreamPeer> peers_;
};

// The address is brought to host order first, as the macros and the mask expect. Broadcast is
// judged by the last octet being 255, without looking at the netmask.
bool is_group_or_broadcast(in_addr dst) {
    uint32_t a = ntohl(dst.s_addr);
    return IN_MULTICAST(a) || a == INADDR_BROADCAST || (a & 0xFF) == 0xFF;
}

// Serves UDP and TCP from one thread. Both paths share state, so it needs no locking; the function
// returns only when poll fails for a reason other than a signal.
void serve(int fd, int stream_fd, const xcu::testbed::slp_agent::AgentConfig &config,
           std::ofstream &log) {
    std::vector<uint8_t> buffer(65536);
    xcu::testbed::slp_agent::AgentState state;
    StreamServer streams(stream_fd, config, state, log);
    while (true) {
        std::vector<pollfd> p = streams.watch();
        // The UDP socket takes index 0. The TCP part behind it is cut out again below, so that
        // StreamServer gets the layout watch() produced.
        p.insert(p.begin(), pollfd{fd, POLLIN, 0});
        if (poll(p.data(), p.size(), streams.timeout_ms()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        streams.serve(std::vector<pollfd>(p.begin() + 1, p.end()));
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
        // poll can report a datagram that the kernel then discards, for instance over a bad
        // checksum. Without MSG_DONTWAIT the call would block and hold up the TCP peers.
        ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT);
        if (n < 0) {
            continue;
        }
        bool multicast = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                // Copied out because the control buffer need not be aligned for in_pktinfo.
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                multicast = is_group_or_broadcast(info.ipi_addr);
            }
        }
        xcu::testbed::slp_agent::Received in;
        // Only a view of the buffer, which the next datagram overwrites, so it has to be used up
        // within this round.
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
    // Options are read in pairs. A last option without its value is not visited here; the parity
    // test below catches it.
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
    // The program name plus complete pairs makes argc odd: 5 with both options given.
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
        // A node without an "slp" section is passed on as a null JSON value.
        xcu::testbed::slp_agent::AgentConfig config = xcu::testbed::slp_agent::parse_agent_config(
            raw_node.contains("slp") ? raw_node["slp"] : nlohmann::json(),
            s.nodes[size_t(node)].xcu_addr);
        // The group is joined only on interfaces that have an address at this moment, so the
        // network must be set up before the agent starts.
        int fd = open_listener(own_interfaces());
        int stream_fd = open_stream_listener();
        if (fd < 0 || stream_fd < 0) {
            return 1;
        }
        const char *sim = std::getenv("XCU_SIM_DIR");
        std::filesystem::path dir = sim != nullptr && *sim != '\0' ? sim : "/run/xcusim";
        std::filesystem::create_directories(dir / "ready");
        // Opened for appending, so a restart keeps the lines of earlier runs.
        std::ofstream log(dir / ("xcuslpd." + std::to_string(node) + ".log"), std::ios::app);
        // Created only after both sockets are open, so whoever waits for this file can send
        // requests at once.
        std::ofstream(dir / "ready" / (std::to_string(node) + ".xcuslpd")).put('\n');
        serve(fd, stream_fd, config, log);
        close(fd);
        close(stream_fd);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "xcuslpd: %s\n", e.what());
        return 1;
    }
    // Reached only when poll has failed in serve(), hence the failure status.
    return 1;
}
