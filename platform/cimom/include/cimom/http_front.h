// One HTTP or HTTPS listener: POST /cimom with basic authentication.
//
// cpp-httplib 0.11 gives each connection a worker thread for as long as it
// stays open, so that a few slow or idle clients hold every worker. Here one
// thread per listener owns the sockets (accept, TLS handshake, reading and
// writing, time-outs, connection caps), and a request goes to the worker pool
// only once it has fully arrived and passed the framing checks
// (http_front_framing.h); cpp-httplib then parses and answers it from memory.
// Pipelined requests are answered in order, one at a time.
#pragma once

#include <memory>
#include <string>

#include "cimom/config.h"

namespace xcu::cimom {

class Server;

class HttpFront {
   public:
    HttpFront(Server &server, const ListenAddress &address, bool tls);
    ~HttpFront();
    HttpFront(const HttpFront &) = delete;
    HttpFront &operator=(const HttpFront &) = delete;

    // Binds the socket; returns the port, or -1 with error set.
    int bind(std::string &error);
    void run();   // serves on threads of its own
    void stop();  // ends serving and waits for it

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xcu::cimom
