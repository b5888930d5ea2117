// The whole server: configuration in, listeners up, requests served on a pool
// of threads, providers loaded on demand, and a clean stop. The HTTP front
// end lives in http_front.cpp; everything it needs is here.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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
    // Stops the listeners, answers the requests still waiting for a provider
    // with an error, cleans up the providers that no call still runs in.
    // Returns within a bound even when a provider hangs; the destructor then
    // waits for such calls, so a program that must end ends without it
    // (calls_running()).
    void stop();
    size_t calls_running();

    const std::vector<BoundListener> &listeners() const { return bound_; }
    Operations &operations() { return ops_; }
    ProviderManager &providers() { return providers_; }
    const CMPIBroker *broker() const { return broker_.cmpi(); }
    Logger &log() { return log_; }

    // One request as the front end hands it over, after authentication. It
    // runs on a call thread (kept a while for the next call), and an answer
    // that has not come within the provider time-out (or by stop()) is an
    // error; the call is left to end on its own.
    HttpAnswer serve(std::string_view body, const RequestInfo &info);
    // The body of an answer served, once the front end has sent it.
    void give_back(std::string answer) { dispatcher_.give_back(std::move(answer)); }
    Login authenticate(std::string_view header, const std::string &peer) {
        return users_.authenticate(header, peer);
    }
    const Config &config() const { return config_; }

   private:
    struct Call;
    void janitor();
    void run_calls();
    HttpAnswer unanswered(std::string_view body, const std::string &why);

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
    std::condition_variable calls_done_;
    std::condition_variable call_ready_;
    std::deque<std::shared_ptr<Call>> calls_waiting_;
    size_t calls_running_ = 0;  // waiting or running
    size_t call_threads_ = 0;
    size_t idle_call_threads_ = 0;
    bool stopping_ = false;
    bool started_ = false;
};

// For a server program: no core dumps (the memory holds the clients'
// credentials), and a crash (a provider's, as providers run in the process)
// logged with its signal and the request it served, on stderr and in log.
void protect_process(Logger &log);

}  // namespace xcu::cimom
