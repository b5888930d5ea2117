// The build passes cpp-httplib's own settings; TLS must be among them.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#error "cpp-httplib without OpenSSL support"
#endif
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>

#include "cimom/http_front.h"
#include "cimom/server.h"

namespace xcu::cimom {

namespace {

constexpr const char *kRealm = "Basic realm=\"xcucimom\"";

void answer_plain(httplib::Response &res, int status) {
    res.status = status;
    res.set_content("", "text/plain");
}

}  // namespace

HttpFront::HttpFront(Server &server, const ListenAddress &address, bool tls)
    : server_(server), address_(address) {
    const Config &c = server.config();
    if (tls) {
        http_ = std::make_unique<httplib::SSLServer>(c.certificate.c_str(), c.private_key.c_str());
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    // cpp-httplib's default sets SO_REUSEPORT: a second server on the same
    // address and port would then start and take half of the requests. Only
    // SO_REUSEADDR, so that a restart does not wait for old connections.
    http_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Connections without Nagle's algorithm: with it every answer after the
    // first on a kept-alive connection waits for the client's delayed ACK
    // (about 40 ms).
    http_->set_tcp_nodelay(true);
    int threads = c.threads;
    http_->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    http_->set_payload_max_length(c.max_request_bytes);
    http_->set_read_timeout(c.request_timeout_seconds, 0);
    http_->set_write_timeout(c.request_timeout_seconds, 0);
    http_->set_keep_alive_timeout(c.request_timeout_seconds);
    http_->Post("/cimom", [this](const httplib::Request &req, httplib::Response &res) {
        std::optional<std::string> user =
            server_.authenticate(req.get_header_value("Authorization"));
        if (!user) {
            server_.log().warning("refused a request from " + req.remote_addr +
                                  ": no valid credentials");
            answer_plain(res, 401);
            res.set_header("WWW-Authenticate", kRealm);
            return;
        }
        RequestInfo info;
        info.principal = *user;
        info.cim_operation = req.get_header_value("CIMOperation");
        info.cim_method = req.get_header_value("CIMMethod");
        info.host = req.get_header_value("Host");
        size_t colon = info.host.rfind(':');
        if (colon != std::string::npos && info.host.find(']') == std::string::npos)
            info.host.resize(colon);
        if (info.host.empty())
            info.host = "localhost";
        HttpAnswer a = server_.serve(req.body, info);
        res.status = a.status;
        for (const auto &[k, v] : a.headers) res.set_header(k, v);
        res.set_content(a.body, "application/xml; charset=\"utf-8\"");
    });
    http_->set_exception_handler(
        [this](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            server_.log().error("a request failed inside the server");
            answer_plain(res, 500);
        });
}

HttpFront::~HttpFront() { stop(); }

int HttpFront::bind(std::string &error) {
    if (!http_->is_valid()) {
        error = "can't set up TLS with the configured certificate and key";
        return -1;
    }
    int port = address_.port;
    if (port == 0) {
        port = http_->bind_to_any_port(address_.host);
    } else if (!http_->bind_to_port(address_.host, port)) {
        port = -1;
    }
    if (port < 0)
        error = "can't listen on " + address_.host + ":" + std::to_string(address_.port);
    return port;
}

void HttpFront::run() {
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // cpp-httplib's stop() does nothing before the loop runs, so a stop right
    // after the start would be lost: wait until it runs.
    while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpFront::stop() {
    if (http_)
        http_->stop();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace xcu::cimom
