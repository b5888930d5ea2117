#include "convergence.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <span>

#include "stream.h"
#include "ua_config.h"

namespace xcu::slp {
namespace {

class Socket {
   public:
    Socket(int fd, in_addr local) : fd_(fd), local_(local) {}
    Socket(Socket &&o) noexcept : fd_(o.fd_), local_(o.local_) { o.fd_ = -1; }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket &operator=(Socket &&) = delete;
    ~Socket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int fd() const { return fd_; }
    in_addr local() const { return local_; }

   private:
    int fd_;
    in_addr local_;
};

// A UDP socket bound to the interface address, so that its multicast leaves
// through that interface only and only replies addressed to it arrive.
int open_multicast_socket(in_addr local) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = local;
    unsigned char ttl = kMulticastTtl;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

// Milliseconds from now until t, 0 once it has passed.
int ms_until(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

class Collector {
   public:
    Collector(std::vector<Socket> &sockets, uint16_t xid, const RequestBuilder &build,
              const ReplyHandler &handle, Clock::time_point search_end)
        : sockets_(sockets),
          xid_(xid),
          build_(build),
          handle_(handle),
          search_end_(search_end),
          buffer_(kReceiveMax) {}

    const std::string &prlist() const { return prlist_; }
    bool out_of_time() const { return Clock::now() >= search_end_; }

    // Waits out one period, never past the end of the search. Returns the
    // number of new responders, or -1 when the handler asked to stop.
    int period(int timeout_ms) {
        int fresh = 0;
        auto deadline = std::min(Clock::now() + std::chrono::milliseconds(timeout_ms), search_end_);
        int wait_ms = std::min(timeout_ms, ms_until(search_end_));
        std::vector<pollfd> fds;
        for (const auto &s : sockets_) {
            fds.push_back(pollfd{s.fd(), POLLIN, 0});
        }
        while (true) {
            int n = poll(fds.data(), fds.size(), wait_ms);
            if (n == 0) {
                return fresh;  // a whole wait of silence ends the period
            }
            if (n < 0 && errno != EINTR) {
                return fresh;
            }
            for (auto &p : fds) {
                if (n > 0 && (p.revents & POLLIN)) {  // after an interruption revents are stale
                    ReplyVerdict v = receive(p.fd, sockets_[size_t(&p - fds.data())].local());
                    if (v == ReplyVerdict::kStop) {
                        return -1;
                    }
                    if (v == ReplyVerdict::kAccepted) {
                        ++fresh;
                        deadline = std::min(Clock::now() + std::chrono::milliseconds(timeout_ms),
                                            search_end_);
                    }
                }
            }
            wait_ms = ms_until(deadline);
            if (wait_ms <= 0) {
                return fresh;
            }
        }
    }

   private:
    ReplyVerdict receive(int fd, in_addr local) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buffer_.data(), buffer_.size(), MSG_TRUNC | MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0 || size_t(n) > buffer_.size() || from.sin_family != AF_INET) {
            return ReplyVerdict::kIgnored;
        }
        const std::span<const uint8_t> datagram(buffer_.data(), size_t(n));
        // Only the fixed part of the header is looked at before the flag: a
        // reply cut short for a datagram may keep the whole reply's length.
        if (datagram.size() < kHeaderFixed || datagram[0] != 2 || field16(datagram, 10) != xid_) {
            return ReplyVerdict::kIgnored;
        }
        if (heard_.count(from.sin_addr.s_addr) != 0) {
            return ReplyVerdict::kIgnored;  // one answer per responder
        }
        ReplyVerdict v = (field16(datagram, 5) & kOverflow) != 0
                             ? refetch(datagram, local, from.sin_addr)
                             : judge(datagram, from.sin_addr);
        if (v != ReplyVerdict::kIgnored) {
            heard_.insert(from.sin_addr.s_addr);
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            if (!prlist_.empty()) {
                prlist_ += ',';
            }
            prlist_ += text;
        }
        return v;
    }

    static uint16_t field16(std::span<const uint8_t> bytes, size_t at) {
        return uint16_t(bytes[at] << 8 | bytes[at + 1]);
    }

    // A whole, checked reply to this request goes to the handler.
    ReplyVerdict judge(std::span<const uint8_t> bytes, in_addr from) {
        auto msg = read_message(bytes);
        if (!msg || msg->header.xid != xid_ || msg->header.mandatory_extension) {
            return ReplyVerdict::kIgnored;
        }
        return handle_(*msg, from);
    }

    // A reply cut short for a datagram is asked for again over TCP, unicast
    // and with the same XID, as OpenSLP's user agent does. When that fails,
    // the datagram counts only if it is a whole message by itself (one that
    // kept whole entries and its own length).
    ReplyVerdict refetch(std::span<const uint8_t> cut, in_addr local, in_addr from) {
        std::vector<uint8_t> request = build_("");
        if (request.size() > 6) {
            request[5] &= uint8_t(~(kRequestMcast >> 8));
        }
        auto whole = stream_exchange(local, from, request,
                                     std::min(kUnicastMaximumWaitMs, ms_until(search_end_)));
        if (whole && (*whole)[1] == cut[1]) {
            const ReplyVerdict v = judge(*whole, from);
            if (v != ReplyVerdict::kIgnored) {
                return v;
            }
        }
        return judge(cut, from);
    }

    std::vector<Socket> &sockets_;
    uint16_t xid_;
    const RequestBuilder &build_;
    const ReplyHandler &handle_;
    const Clock::time_point search_end_;
    std::vector<uint8_t> buffer_;
    std::set<in_addr_t> heard_;
    std::string prlist_;
};

// net.slp.multicastMaximumWait as set for this process.
int multicast_maximum_wait_ms() {
    const char *text = std::getenv(kMulticastMaximumWaitVariable);
    if (text == nullptr || *text == '\0') {
        return kMulticastMaximumWaitMs;
    }
    char *end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > kMulticastMaximumWaitLimitMs) {
        return kMulticastMaximumWaitMs;
    }
    return int(ms);
}

}  // namespace

Outcome multicast_request(const std::vector<in_addr> &ifaces, uint16_t xid,
                          const RequestBuilder &build, const ReplyHandler &handle) {
    std::vector<Socket> sockets;
    for (in_addr a : ifaces) {
        int fd = open_multicast_socket(a);
        if (fd >= 0) {
            sockets.emplace_back(fd, a);
        }
    }
    if (!ifaces.empty() && sockets.empty()) {
        return Outcome::kNetworkError;
    }
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kPort);
    inet_pton(AF_INET, kMulticastGroup, &group.sin_addr);

    // The whole search ends at the maximum wait, however long replies keep
    // restarting the periods.
    const int maximum_wait_ms = multicast_maximum_wait_ms();
    Collector collector(sockets, xid, build, handle,
                        Clock::now() + std::chrono::milliseconds(maximum_wait_ms));
    int total_ms = 0;
    for (size_t i = 0; i < kMulticastTimeoutsMs.size(); ++i) {
        int timeout = kMulticastTimeoutsMs[i];
        // A maximum wait shorter than the first period cuts that period short.
        if (timeout <= 0 || (i > 0 && total_ms + timeout > maximum_wait_ms) ||
            collector.out_of_time()) {
            break;
        }
        total_ms += timeout;
        std::vector<uint8_t> request = build(collector.prlist());
        if (request.empty() || request.size() > kMtu) {
            break;
        }
        size_t sent = 0;
        for (const auto &s : sockets) {
            if (sendto(s.fd(), request.data(), request.size(), 0,
                       reinterpret_cast<sockaddr *>(&group),
                       sizeof group) == ssize_t(request.size())) {
                ++sent;
            }
        }
        if (i == 0 && !sockets.empty() && sent == 0) {
            return Outcome::kNetworkError;
        }
        int fresh = collector.period(timeout);
        if (fresh < 0) {
            return Outcome::kStopped;
        }
        if (i >= 1 && fresh == 0) {
            break;
        }
    }
    return Outcome::kDone;
}

}  // namespace xcu::slp
