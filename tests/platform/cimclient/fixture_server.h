// A CIM-XML answer fixture: an HTTP(S) server on 127.0.0.1 (a free port)
// that records every request and answers what the test scripts, so that the
// client can be driven through every answer a CIM server might give.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xcu::test {

struct Received {
    std::string path;
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    std::string header(const std::string &name) const {
        for (const auto &[k, v] : headers)
            if (strcasecmp(k.c_str(), name.c_str()) == 0)
                return v;
        return {};
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class FixtureServer {
   public:
    using Handler = std::function<Reply(const Received &)>;

    // Plain HTTP, or HTTPS with the given PEM certificate and key (and, when
    // client_ca is given, a client certificate signed by it required).
    FixtureServer() : server_(std::make_unique<httplib::Server>()) { start(); }
    FixtureServer(const std::string &cert, const std::string &key,
                  const std::string &client_ca = "")
        : server_(std::make_unique<httplib::SSLServer>(
              cert.c_str(), key.c_str(), client_ca.empty() ? nullptr : client_ca.c_str())) {
        start();
    }
    ~FixtureServer() {
        server_->stop();
        if (thread_.joinable())
            thread_.join();
    }

    int port() const { return port_; }
    std::string port_text() const { return std::to_string(port_); }
    void answer(Handler h) {
        std::lock_guard<std::mutex> l(m_);
        handler_ = std::move(h);
    }
    // The same body for every request.
    void answer_with(std::string body) {
        answer([body](const Received &) { return Reply{200, body, {}}; });
    }
    std::vector<Received> received() const {
        std::lock_guard<std::mutex> l(m_);
        return received_;
    }
    Received last() const {
        std::lock_guard<std::mutex> l(m_);
        return received_.empty() ? Received{} : received_.back();
    }

   private:
    void start() {
        server_->Post(".*", [this](const httplib::Request &req, httplib::Response &res) {
            Received r{req.path, {}, req.body};
            for (const auto &[k, v] : req.headers) r.headers[k] = v;
            Handler h;
            {
                std::lock_guard<std::mutex> l(m_);
                received_.push_back(r);
                h = handler_;
            }
            Reply reply = h ? h(r) : Reply{500, "", {}};
            res.status = reply.status;
            for (const auto &[k, v] : reply.headers) res.set_header(k, v);
            res.set_content(reply.body, "application/xml; charset=\"utf-8\"");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() only ends a loop that runs: wait for it.
        while (!server_->is_running()) std::this_thread::yield();
    }

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex m_;
    Handler handler_;
    std::vector<Received> received_;
};

// DSP0201 answer envelopes around an IRETURNVALUE's content or a METHODRESPONSE's.
inline std::string imethod_response(const std::string &op, const std::string &content) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"4711\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"" +
           op + "\"><IRETURNVALUE>" + content +
           "</IRETURNVALUE></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

inline std::string method_response(const std::string &method, const std::string &content) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"4711\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><METHODRESPONSE NAME=\"" +
           method + "\">" + content + "</METHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

inline std::string error_response(const std::string &op, int code, const std::string &description) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"4711\" PROTOCOLVERSION=\"1.0\"><SIMPLERSP><IMETHODRESPONSE NAME=\"" +
           op + "\"><ERROR CODE=\"" + std::to_string(code) + "\" DESCRIPTION=\"" + description +
           "\"/></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>\n";
}

}  // namespace xcu::test
