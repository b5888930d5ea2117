// One HTTP or HTTPS listener (cpp-httplib): POST /cimom with basic
// authentication, limits on request size and time-outs, answered by the
// server's dispatcher on the listener's thread pool.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "cimom/config.h"

namespace httplib {
class Server;
}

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
    void run();   // serves on a thread of its own
    void stop();  // ends serving and waits for it

   private:
    Server &server_;
    ListenAddress address_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
};

}  // namespace xcu::cimom
