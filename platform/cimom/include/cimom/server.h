// The whole server: configuration in, listeners up, requests served on a pool
// of threads, providers loaded on demand, and a clean stop. The HTTP front
// end lives in http_front.cpp; everything it needs is here.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cimom/broker.h"
#include "cimom/class_repository.h"
#include "cimom/config.h"
#include "cimom/dispatcher.h"
#include "cimom/logger.h"
#include "cimom/operations.h"
#include "cimom/provider_manager.h"
#include "cimom/registry.h"
#include "cimom/users.h"

namespace xcu::cimom {

struct BoundListener {
    std::string scheme;  // "http" or "https"
    std::string host;
    int port = 0;
};

class HttpFront;

class Server {
   public:
    // Opens the log and loads repository and registrations (problems are
    // logged; they do not stop the server).
    explicit Server(Config config);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds every listener and starts serving; false with a reason when a
    // listener can't be set up (nothing is left running then).
    bool start(std::string &error);
    // Stops the listeners, waits for running requests, cleans up providers.
    void stop();

    const std::vector<BoundListener> &listeners() const { return bound_; }
    Operations &operations() { return ops_; }
    ProviderManager &providers() { return providers_; }
    const CMPIBroker *broker() const { return broker_.cmpi(); }
    Logger &log() { return log_; }

    // One request as the front end hands it over, after authentication.
    HttpAnswer serve(std::string_view body, const RequestInfo &info) {
        return dispatcher_.handle(body, info);
    }
    std::optional<std::string> authenticate(std::string_view header) {
        return users_.authenticate(header);
    }
    const Config &config() const { return config_; }

   private:
    void janitor();

    Config config_;
    Logger log_;
    ClassRepository repo_;
    ProviderRegistry registry_;
    Broker broker_;
    ProviderManager providers_;
    Operations ops_;
    Dispatcher dispatcher_;
    UserStore users_;
    std::vector<std::unique_ptr<HttpFront>> fronts_;
    std::vector<BoundListener> bound_;
    std::vector<void *> preloaded_;  // dlopen handles, kept open for the process
    std::thread janitor_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool started_ = false;
};

}  // namespace xcu::cimom
