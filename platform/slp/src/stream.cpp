/*
 * Performs one request and reply over a fresh TCP connection and returns the raw reply bytes for
 * the caller to parse. The socket never blocks: each step polls for readiness, then transfers what
 * it can and repeats until its byte count is met. The reply is read in two parts, because its
 * length has to be learned from the first five bytes. Each failure yields nullopt, never a partial
 * reply, and the socket is closed on every way out.
 */
#include "stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "slpwire/slp_wire.h"
#include "ua_config.h"

namespace xcu::slp {
namespace {

class Fd {
   public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
};

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    // An error or hang-up reported without the requested event counts as failure, as does a
    // timeout.
    return n == 1 && (p.revents & events) != 0;
}

bool read_exact(int fd, uint8_t *out, size_t n, int timeout_ms) {
    while (n > 0) {
        if (!wait_for(fd, POLLIN, timeout_ms)) {
            return false;
        }
        ssize_t got = recv(fd, out, n, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero means the peer closed the stream before all n bytes came, so the message is
        // incomplete.
        if (got <= 0) {
            return false;
        }
        out += got;
        n -= size_t(got);
    }
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> stream_exchange(in_addr local, in_addr peer,
                                                    const std::vector<uint8_t> &request,
                                                    int timeout_ms) {
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr = local;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr = peer;
    // Binding to the address the multicast request left from keeps the same source address; port 0
    // lets the kernel choose.
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
        return std::nullopt;
    }
    if (connect(fd.get(), reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        int err = 0;
        socklen_t len = sizeof err;
        // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
        // attempt ends, whether it succeeded or failed, so SO_ERROR must be read to learn which.
        if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, timeout_ms) ||
            getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return std::nullopt;
        }
    }
    size_t sent = 0;
    while (sent < request.size()) {
        if (!wait_for(fd.get(), POLLOUT, timeout_ms)) {
            return std::nullopt;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole process.
        ssize_t n = send(fd.get(), request.data() + sent, request.size() - sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        sent += size_t(n);
    }
    std::vector<uint8_t> reply(5);
    if (!read_exact(fd.get(), reply.data(), reply.size(), timeout_ms) || reply[0] != 2) {
        return std::nullopt;
    }
    // The length is a 24-bit big-endian number that counts the whole message. Bytes 00 05 DC give
    // 1500, so 1495 remain after the five already read. The lower bound keeps length - 5 from
    // wrapping, and the upper one is checked before memory is allocated.
    size_t length = size_t(reply[2]) << 16 | size_t(reply[3]) << 8 | reply[4];
    if (length < kHeaderFixed || length > kStreamReplyMax) {
        return std::nullopt;
    }
    // Growing the vector keeps the first five bytes, so the result is the complete message from
    // its version byte on.
    reply.resize(length);
    if (!read_exact(fd.get(), reply.data() + 5, length - 5, timeout_ms)) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace xcu::slp
