// The build passes cpp-httplib's own settings; TLS must be among them.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#error "cpp-httplib without OpenSSL support"
#endif
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cimom/http_front.h"
#include "cimom/server.h"
#include "http_front_framing.h"
#include "http_front_text.h"
#include "xcucimxml/cimxml.h"

namespace xcu::cimom {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kRealm = "Basic realm=\"xcucimom\"";
// Requests on one connection before it is closed.
constexpr size_t kRequestsPerConnection = 100;
constexpr size_t kReadChunk = 65536;
// After a refusal the connection is closed for writing and what the client
// still sends is read and dropped, for so long and so much at most: closed at
// once, the unread bytes would make the kernel reset the connection, and the
// client might lose the answer (RFC 9112 9.6).
constexpr std::chrono::seconds kLinger(2);
constexpr size_t kLingerBytes = 4u * 1024u * 1024u;

// TLS 1.2 only with forward secrecy (ECDHE) and AEAD ciphers; TLS 1.3 with
// OpenSSL's default suites.
constexpr const char *kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

const char *reason_phrase(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 417:
            return "Expectation Failed";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Not Implemented";
    }
}

// An answer the front end gives itself, after which it closes the connection.
std::string closing_answer(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The answer body the handler gave cpp-httplib, taken back from it once it
// has sized and labelled the answer, so that the body is sent as the
// encoder wrote it rather than copied behind the headers.
thread_local std::string t_body;

// A complete request in memory for cpp-httplib to parse; its answer's head
// gathered for the listener thread to send before the body.
class BufferStream : public httplib::Stream {
   public:
    BufferStream(std::string_view in, const std::string &ip, int port, std::string &out)
        : in_(in), ip_(ip), port_(port), out_(out) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override {
        size_t n = std::min(size, in_.size());
        std::copy_n(in_.data(), n, ptr);
        in_.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        out_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = ip_;
        port = port_;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip.clear();
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

   private:
    std::string_view in_;
    const std::string &ip_;
    int port_;
    std::string &out_;
};

// cpp-httplib's parsing, routing and answer writing, on requests in memory.
class Responder : public httplib::Server {
   public:
    Responder() {
        // After compression, ranges and Content-Length, before the head is written.
        set_post_routing_handler([](const httplib::Request &req, httplib::Response &res) {
            if (req.method != "HEAD")
                t_body = std::move(res.body);
            res.body.clear();
        });
    }
    // The answer's head and body; closed is set when the request asks to close.
    std::string answer(std::string_view request, const std::string &ip, int port, bool last,
                       bool &closed, std::string &body) {
        std::string out;
        BufferStream stream(request, ip, port, out);
        closed = false;
        t_body.clear();
        if (!process_request(stream, last, closed, nullptr))
            closed = true;
        body = std::move(t_body);
        return out;
    }
};

// DSP0200: a server that does not take multiple requests answers 501, so
// that the client falls back to single ones. The decoder names them; it runs
// a second time only for a body that holds the tag.
bool is_multiple_request(const std::string &body) {
    if (body.find("<MULTIREQ") == std::string::npos)
        return false;
    xcu::cimxml::Request req;
    xcu::cimxml::Status st = xcu::cimxml::decode_request(body, req, xcu::cimxml::RequestOptions{});
    return st.cim_error == "multiple-requests-unsupported";
}

// The answer delay the handler asks for (a peer that keeps failing to log in).
thread_local Clock::duration t_answer_delay{};
// Whether the request may go back to wait for a free key derivation, and
// whether the handler sent it back.
thread_local bool t_may_retry = false;
thread_local bool t_retry = false;
// How soon a request sent back for a key derivation is tried again: at
// first, and at the latest as it keeps waiting.
constexpr std::chrono::milliseconds kRetryAfter(10);
constexpr std::chrono::milliseconds kRetryLatest(200);

struct Job {
    int fd;
    uint64_t serial;
    std::string request;
    std::string ip;
    int port;
    bool last;
    bool may_retry;
};

struct Done {
    int fd;
    uint64_t serial;
    std::string answer;  // the head, and all of an answer without a body
    std::string body;
    bool close;
    Clock::duration delay;
    std::string retry;  // the request, sent back to wait for a key derivation
};

enum class Phase { handshake, reading, working, holding, writing, draining };

// What a handshake, read or write call came to.
enum class Io { done, wait, failed };

struct Conn {
    int fd = -1;
    uint64_t serial = 0;
    SSL *ssl = nullptr;
    std::string ip;
    int port = 0;
    Phase phase = Phase::reading;
    detail::RequestFramer framer;
    std::string in;
    std::string out;
    std::string body;    // sent after out
    size_t out_pos = 0;  // in out, then on in body
    bool close_after = false;
    bool linger = false;  // a refusal: the client may still be sending
    bool continue_sent = false;
    bool want_write = false;  // TLS needs the socket writable to go on
    bool want_read = false;
    size_t served = 0;
    Clock::time_point waiting_since;  // since the connection waits for a request
    Clock::time_point busy_since;     // since its request waits for a key derivation
    std::string retry;                // that request
    Clock::duration retry_after{};
    Clock::time_point deadline;
    uint32_t events = 0;

    explicit Conn(const detail::FrameLimits &limits) : framer(limits) {}
    // What may give way to a new connection: one that has not delivered a
    // request, or whose answer is held back (a peer that keeps failing).
    bool evictable() const { return phase != Phase::working && phase != Phase::writing; }
};

}  // namespace

struct HttpFront::Impl {
    Impl(cimom::Server &server, const ListenAddress &address, bool tls);
    ~Impl();

    void loop();
    void work();
    void accept_all();
    void on_event(Conn &c, uint32_t ev);
    void read_input(Conn &c);
    void handle_input(Conn &c);
    void write_output(Conn &c);
    void finish_answer(Conn &c);
    void refuse(Conn &c, int status, const std::string &why);
    void take_done();
    void expire(Clock::time_point now);
    void watch(Conn &c, uint32_t events);
    void close_conn(int fd);
    bool evict(const std::string *peer);
    void set_waiting(Conn &c, Clock::time_point now);
    void handler(const httplib::Request &req, httplib::Response &res);
    Io outcome(Conn &c, ssize_t n, uint32_t plain_wait);
    void submit(Conn &c, std::string request, bool may_retry);

    cimom::Server &server;
    ListenAddress address;
    bool tls;
    SSL_CTX *ssl_ctx = nullptr;
    Responder http;
    detail::FrameLimits limits;
    Clock::duration header_timeout;
    Clock::duration request_timeout;
    size_t max_connections;
    size_t max_per_peer;
    int listen_fd = -1;
    int epoll_fd = -1;
    int wake_fd = -1;
    std::thread thread;
    std::vector<std::thread> workers;
    std::unordered_map<int, std::unique_ptr<Conn>> conns;
    std::map<std::string, size_t> per_peer;
    uint64_t next_serial = 1;
    bool stopping = false;  // the listener thread's own copy
    std::mutex mutex;       // guards what follows
    std::condition_variable jobs_ready;
    std::deque<Job> jobs;
    std::vector<Done> done;
    bool shutdown = false;
};

HttpFront::Impl::Impl(cimom::Server &srv, const ListenAddress &addr, bool with_tls)
    : server(srv), address(addr), tls(with_tls) {
    const Config &c = server.config();
    limits.max_body = c.max_request_bytes;
    header_timeout = seconds(c.header_timeout_seconds);
    request_timeout = std::chrono::seconds(c.request_timeout_seconds);
    max_connections = static_cast<size_t>(c.max_connections);
    max_per_peer = static_cast<size_t>(c.max_connections_per_peer);
    if (tls) {
        ssl_ctx = SSL_CTX_new(TLS_server_method());
        bool ok =
            ssl_ctx && SSL_CTX_set_min_proto_version(ssl_ctx, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(ssl_ctx, kTls12Ciphers) == 1 &&
            SSL_CTX_use_certificate_chain_file(ssl_ctx, c.certificate.c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(ssl_ctx, c.private_key.c_str(), SSL_FILETYPE_PEM) == 1 &&
            SSL_CTX_check_private_key(ssl_ctx) == 1;
        if (ssl_ctx) {
            SSL_CTX_set_options(ssl_ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                             SSL_OP_CIPHER_SERVER_PREFERENCE);
            SSL_CTX_set_mode(ssl_ctx,
                             SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        }
        if (!ok) {
            SSL_CTX_free(ssl_ctx);
            ssl_ctx = nullptr;
        }
    }
    http.set_payload_max_length(c.max_request_bytes);
    http.set_keep_alive_timeout(c.request_timeout_seconds);
    http.set_keep_alive_max_count(kRequestsPerConnection);
    http.Post("/cimom",
              [this](const httplib::Request &req, httplib::Response &res) { handler(req, res); });
    http.set_exception_handler(
        [this](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            server.log().error("a request failed inside the server");
            res.status = 500;
            res.set_content("", "text/plain");
        });
}

HttpFront::Impl::~Impl() {
    for (auto &[fd, c] : conns) {
        SSL_free(c->ssl);
        ::close(fd);
    }
    for (int fd : {listen_fd, epoll_fd, wake_fd}) {
        if (fd >= 0)
            ::close(fd);
    }
    SSL_CTX_free(ssl_ctx);
}

void HttpFront::Impl::handler(const httplib::Request &req, httplib::Response &res) {
    Login login = server.authenticate(req.get_header_value("Authorization"), req.remote_addr);
    t_answer_delay = login.delay;
    if (login.busy && t_may_retry) {
        t_retry = true;
        return;
    }
    if (login.busy) {
        server.log().limited(
            LogLevel::warning, "busy",
            "refused a request from " + req.remote_addr + ": every key derivation is taken");
        res.status = 503;
        res.set_content("", "text/plain");
        res.set_header("Retry-After", "1");
        return;
    }
    if (!login.user) {
        server.log().limited(
            LogLevel::warning, "credentials",
            "refused a request from " + req.remote_addr + ": no valid credentials");
        res.status = 401;
        res.set_content("", "text/plain");
        res.set_header("WWW-Authenticate", kRealm);
        return;
    }
    RequestInfo info;
    info.principal = *login.user;
    info.cim_operation = req.get_header_value("CIMOperation");
    info.cim_method = req.get_header_value("CIMMethod");
    info.host = req.get_header_value("Host");
    size_t colon = info.host.rfind(':');
    if (colon != std::string::npos && info.host.find(']') == std::string::npos)
        info.host.resize(colon);
    if (info.host.empty())
        info.host = "localhost";
    HttpAnswer a;
    if (is_multiple_request(req.body)) {
        a.status = 501;
        a.headers.emplace_back("CIMError", "multiple-requests-unsupported");
    } else if (!detail::is_xml_text(req.body)) {
        server.log().limited(
            LogLevel::warning, "not well-formed",
            "refused a request from " + req.remote_addr + ": text that XML does not allow");
        a.status = 400;
        a.headers.emplace_back("CIMError", "request-not-well-formed");
    } else {
        a = server.serve(req.body, info);
    }
    res.status = a.status;
    for (const auto &[k, v] : a.headers) res.set_header(k, v);
    // set_content, without its copy of the body.
    res.body = std::move(a.body);
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", "application/xml; charset=\"utf-8\"");
}

void HttpFront::Impl::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            jobs_ready.wait(lock, [&] { return shutdown || !jobs.empty(); });
            if (shutdown)
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        t_answer_delay = {};
        t_may_retry = job.may_retry;
        t_retry = false;
        bool closed = false;
        std::string body;
        std::string answer = http.answer(job.request, job.ip, job.port, job.last, closed, body);
        Done d{job.fd,         job.serial, std::move(answer), std::move(body), closed || job.last,
               t_answer_delay, ""};
        if (t_retry)
            d.retry = std::move(job.request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            done.push_back(std::move(d));
        }
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
    }
}

void HttpFront::Impl::watch(Conn &c, uint32_t events) {
    if (c.events == events)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
    c.events = events;
}

void HttpFront::Impl::close_conn(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end())
        return;
    auto peer = per_peer.find(it->second->ip);
    if (peer != per_peer.end() && --peer->second == 0)
        per_peer.erase(peer);
    SSL_free(it->second->ssl);
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    conns.erase(it);
}

// Makes room by closing the connection (of the peer, when named) that has
// waited longest without delivering a request; false when none waits.
bool HttpFront::Impl::evict(const std::string *peer) {
    Conn *oldest = nullptr;
    for (auto &[fd, c] : conns) {
        if (c->evictable() && (!peer || c->ip == *peer) &&
            (!oldest || c->waiting_since < oldest->waiting_since))
            oldest = c.get();
    }
    if (!oldest)
        return false;
    close_conn(oldest->fd);
    return true;
}

void HttpFront::Impl::set_waiting(Conn &c, Clock::time_point now) {
    c.waiting_since = now;
    c.deadline = now + (c.phase == Phase::handshake ? header_timeout : request_timeout);
}

void HttpFront::Impl::accept_all() {
    for (;;) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        int fd = accept4(listen_fd, reinterpret_cast<sockaddr *>(&sa), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the longest waiting connection gives way.
            if ((errno == EMFILE || errno == ENFILE) && evict(nullptr))
                continue;
            return;
        }
        char host[NI_MAXHOST] = "";
        char serv[NI_MAXSERV] = "";
        getnameinfo(reinterpret_cast<sockaddr *>(&sa), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV);
        std::string ip = host;
        if ((per_peer[ip] >= max_per_peer && !evict(&ip)) ||
            (conns.size() >= max_connections && !evict(nullptr))) {
            server.log().limited(LogLevel::warning, "connections",
                                 "refused a connection from " + ip + ": too many connections");
            if (per_peer[ip] == 0)
                per_peer.erase(ip);
            ::close(fd);
            continue;
        }
        // Without Nagle's algorithm: with it every answer after the first on a
        // kept-alive connection waits for the client's delayed ACK (about 40 ms).
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto c = std::make_unique<Conn>(limits);
        c->fd = fd;
        c->serial = next_serial++;
        c->ip = ip;
        c->port = std::atoi(serv);
        if (ssl_ctx) {
            c->ssl = SSL_new(ssl_ctx);
            SSL_set_fd(c->ssl, fd);
            c->phase = Phase::handshake;
        }
        set_waiting(*c, Clock::now());
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        c->events = EPOLLIN;
        epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
        ++per_peer[ip];
        Conn &ref = *c;
        conns.emplace(fd, std::move(c));
        on_event(ref, EPOLLIN);
    }
}

// The outcome of a call's result n; on wait the socket is watched for what
// the call needs (TLS may need to write to read, and the other way round).
Io HttpFront::Impl::outcome(Conn &c, ssize_t n, uint32_t plain_wait) {
    if (n > 0)
        return Io::done;
    if (c.ssl) {
        int e = SSL_get_error(c.ssl, static_cast<int>(n));
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            watch(c, e == SSL_ERROR_WANT_READ ? EPOLLIN : EPOLLOUT);
            return Io::wait;
        }
        ERR_clear_error();
        return Io::failed;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(c, plain_wait);
        return Io::wait;
    }
    return Io::failed;
}

void HttpFront::Impl::on_event(Conn &c, uint32_t ev) {
    int fd = c.fd;
    if (c.phase == Phase::holding || c.phase == Phase::working) {
        close_conn(fd);  // the client hung up before its answer; any result is dropped
        return;
    }
    if (c.phase == Phase::handshake) {
        int r = SSL_accept(c.ssl);
        Io io = outcome(c, r == 1 ? 1 : (r > 0 ? 0 : r), EPOLLIN);
        if (io != Io::done) {
            if (io == Io::failed)
                close_conn(fd);
            return;
        }
        c.phase = Phase::reading;
        set_waiting(c, Clock::now());
        watch(c, EPOLLIN);
    }
    if (c.phase == Phase::draining) {
        char buf[kReadChunk];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) c.out_pos += static_cast<size_t>(n);
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || c.out_pos > kLingerBytes)
            close_conn(fd);
        return;
    }
    if (c.phase == Phase::reading && (ev & (EPOLLIN | EPOLLOUT | EPOLLHUP | EPOLLERR)))
        read_input(c);
    else if (c.phase == Phase::writing)
        write_output(c);
}

void HttpFront::Impl::read_input(Conn &c) {
    int fd = c.fd;
    char buf[kReadChunk];
    bool was_empty = c.in.empty();
    for (;;) {
        ssize_t n = c.ssl ? SSL_read(c.ssl, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
        Io io = outcome(c, n, EPOLLIN);
        if (io == Io::wait)
            break;
        if (io == Io::failed) {
            close_conn(fd);
            return;
        }
        c.in.append(buf, static_cast<size_t>(n));
        // Enough to decide on: the framer refuses what is too large.
        if (c.in.size() >= limits.max_header_bytes + limits.max_body + kReadChunk)
            break;
    }
    if (was_empty && !c.in.empty())
        c.deadline = Clock::now() + header_timeout;
    // ACKs at once (the kernel turns this off again by itself): a client with
    // Nagle's algorithm holds the rest of a request until the first part is
    // acknowledged, and a delayed ACK would cost it about 40 ms.
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &yes, sizeof yes);
    handle_input(c);
}

void HttpFront::Impl::refuse(Conn &c, int status, const std::string &why) {
    server.log().limited(LogLevel::warning, "framing",
                         "refused a request from " + c.ip + ": " + why);
    c.out = closing_answer(status);
    c.body.clear();
    c.out_pos = 0;
    c.close_after = true;
    c.linger = true;
    c.phase = Phase::writing;
    c.deadline = Clock::now() + request_timeout;
    write_output(c);
}

void HttpFront::Impl::handle_input(Conn &c) {
    if (c.in.empty())
        return;
    bool had_headers = c.framer.headers_done();
    detail::RequestFramer::State st = c.framer.frame(c.in);
    if (st == detail::RequestFramer::State::refused) {
        refuse(c, c.framer.status(), c.framer.reason());
        return;
    }
    if (st == detail::RequestFramer::State::incomplete) {
        if (!had_headers && c.framer.headers_done())
            c.deadline = Clock::now() + request_timeout;
        if (c.framer.wants_continue() && !c.continue_sent) {
            // Small enough for an empty socket buffer: sent at once or not at all.
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            c.continue_sent = true;
            if (c.ssl)
                SSL_write(c.ssl, kContinue.data(), static_cast<int>(kContinue.size()));
            else
                ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
        }
        return;
    }
    c.continue_sent = false;
    submit(c, c.framer.take_request(), true);
}

void HttpFront::Impl::submit(Conn &c, std::string request, bool may_retry) {
    c.phase = Phase::working;
    // Only a hang-up is watched for (what follows the request waits in the
    // socket): a client gone before its answer frees its place at once.
    watch(c, EPOLLRDHUP);
    Job job{c.fd,     c.serial, std::move(request),
            c.ip,     c.port,   c.served + 1 >= kRequestsPerConnection,
            may_retry};
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(job));
    }
    jobs_ready.notify_one();
}

void HttpFront::Impl::write_output(Conn &c) {
    int fd = c.fd;
    while (c.out_pos < c.out.size() + c.body.size()) {
        // What is left of the head and the body: one gathering send on plain
        // sockets, the head and then the body in pieces through TLS.
        iovec parts[2];
        int count = 0;
        if (c.out_pos < c.out.size())
            parts[count++] = {c.out.data() + c.out_pos, c.out.size() - c.out_pos};
        size_t in_body = c.out_pos > c.out.size() ? c.out_pos - c.out.size() : 0;
        if (!c.body.empty())
            parts[count++] = {c.body.data() + in_body, c.body.size() - in_body};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = c.ssl ? SSL_write(c.ssl, parts[0].iov_base,
                                      static_cast<int>(std::min<size_t>(parts[0].iov_len, 1 << 20)))
                          : ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        Io io = outcome(c, n, EPOLLOUT);
        if (io != Io::done) {
            if (io == Io::failed)
                close_conn(fd);
            return;
        }
        c.out_pos += static_cast<size_t>(n);
        c.deadline = Clock::now() + request_timeout;
    }
    finish_answer(c);
}

void HttpFront::Impl::finish_answer(Conn &c) {
    server.give_back(std::exchange(c.body, std::string()));
    if (c.close_after && c.linger) {
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Phase::draining;
        c.deadline = Clock::now() + kLinger;
        c.in.clear();
        c.out_pos = 0;
        watch(c, EPOLLIN);
        return;
    }
    if (c.close_after) {
        close_conn(c.fd);
        return;
    }
    c.out.clear();
    c.out_pos = 0;
    ++c.served;
    c.phase = Phase::reading;
    set_waiting(c, Clock::now());
    if (!c.in.empty())
        c.deadline = Clock::now() + header_timeout;
    watch(c, EPOLLIN);
    handle_input(c);  // a request pipelined behind the one just answered
}

void HttpFront::Impl::take_done() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(wake_fd, &count, sizeof count);
    std::vector<Done> ready;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready.swap(done);
        stopping = shutdown;
    }
    Clock::time_point now = Clock::now();
    for (Done &d : ready) {
        auto it = conns.find(d.fd);
        if (it == conns.end() || it->second->serial != d.serial)
            continue;
        Conn &c = *it->second;
        if (!d.retry.empty()) {
            if (c.retry.empty()) {
                c.busy_since = now;
                c.retry_after = kRetryAfter;
            }
            c.retry = std::move(d.retry);
            c.phase = Phase::holding;
            c.deadline = now + c.retry_after;
            c.retry_after = std::min<Clock::duration>(c.retry_after * 2, kRetryLatest);
            continue;
        }
        c.retry.clear();
        c.out = std::move(d.answer);
        c.body = std::move(d.body);
        c.out_pos = 0;
        c.close_after = d.close;
        if (d.delay > Clock::duration::zero()) {
            c.phase = Phase::holding;
            c.deadline = now + d.delay;
            continue;
        }
        c.phase = Phase::writing;
        c.deadline = now + request_timeout;
        write_output(c);
    }
}

void HttpFront::Impl::expire(Clock::time_point now) {
    std::vector<int> due;
    for (auto &[fd, c] : conns) {
        if (c->phase != Phase::working && c->deadline <= now)
            due.push_back(fd);
    }
    for (int fd : due) {
        Conn &c = *conns.at(fd);
        if (c.phase == Phase::holding && !c.retry.empty()) {
            submit(c, c.retry, now - c.busy_since < request_timeout);
        } else if (c.phase == Phase::holding) {
            c.phase = Phase::writing;
            c.deadline = now + request_timeout;
            write_output(c);
        } else if (c.phase == Phase::reading && !c.in.empty()) {
            refuse(c, 408, "the request did not arrive in time");
        } else {
            close_conn(fd);
        }
    }
}

void HttpFront::Impl::loop() {
    epoll_event events[256];
    Clock::time_point last_scan = Clock::now();
    while (!stopping) {
        int n = epoll_wait(epoll_fd, events, 256, 20);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listen_fd) {
                accept_all();
            } else if (auto it = conns.find(fd); it != conns.end()) {
                on_event(*it->second, events[i].events);
            }
        }
        take_done();
        Clock::time_point now = Clock::now();
        if (now - last_scan >= std::chrono::milliseconds(20)) {
            expire(now);
            last_scan = now;
        }
    }
}

HttpFront::HttpFront(Server &server, const ListenAddress &address, bool tls)
    : impl_(std::make_unique<Impl>(server, address, tls)) {}

HttpFront::~HttpFront() { stop(); }

int HttpFront::bind(std::string &error) {
    Impl &m = *impl_;
    if (m.tls && !m.ssl_ctx) {
        error = "can't set up TLS with the configured certificate and key";
        return -1;
    }
    error = "can't listen on " + m.address.host + ":" + std::to_string(m.address.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    std::string port = std::to_string(m.address.port);
    if (getaddrinfo(m.address.host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Only SO_REUSEADDR (not SO_REUSEPORT, with which a second server on the
    // same address and port would start and take half of the requests), so
    // that a restart does not wait for old connections.
    int yes = 1;
    bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
              ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0;
    freeaddrinfo(found);
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (!ok || getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    m.listen_fd = fd;
    error.clear();
    return ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(sa).sin6_port
                                          : reinterpret_cast<sockaddr_in &>(sa).sin_port);
}

void HttpFront::run() {
    Impl &m = *impl_;
    m.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    m.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (int fd : {m.listen_fd, m.wake_fd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(m.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
    }
    for (int i = 0; i < m.server.config().threads; ++i) m.workers.emplace_back([&m] { m.work(); });
    m.thread = std::thread([&m] { m.loop(); });
}

void HttpFront::stop() {
    Impl &m = *impl_;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.shutdown = true;
    }
    m.jobs_ready.notify_all();
    if (m.wake_fd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m.wake_fd, &one, sizeof one);
    }
    if (m.thread.joinable())
        m.thread.join();
    for (auto &w : m.workers) w.join();
    m.workers.clear();
}

}  // namespace xcu::cimom
