// The broker handed to providers: the CMPI 2.0 function tables, with object
// factories that make native objects and up-calls that go through Operations
// (so they reach the provider registered for the target class and
// namespace). Thread services are plain pthreads. The broker lives as long as
// the server; its tables are shared by all threads.
#pragma once

#include <cmpift.h>

#include "cimom/class_repository.h"
#include "cimom/logger.h"

namespace xcu::cimom {

class Operations;

class Broker {
   public:
    explicit Broker(Logger &log);
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    const CMPIBroker *cmpi() const { return &broker_; }
    // Up-calls and classPathIsA need these; until set they fail.
    void connect(Operations *ops, const ClassRepository *repo) {
        ops_ = ops;
        repo_ = repo;
    }

    Operations *operations() const { return ops_; }
    const ClassRepository *repository() const { return repo_; }
    Logger &log() const { return log_; }

    static Broker *of(const CMPIBroker *mb) { return static_cast<Broker *>(mb->hdl); }

    // True once a provider's own thread (not one of the server's requests)
    // has called the broker: such a thread may still call in when the server
    // stops.
    static bool provider_threads_called();

   private:
    CMPIBroker broker_{};
    Logger &log_;
    Operations *ops_ = nullptr;
    const ClassRepository *repo_ = nullptr;
};

// Function tables of the thread services and memory services (broker_os.cpp).
CMPIBrokerExtFT *broker_ext_ft();
CMPIBrokerMemFT *broker_mem_ft();

}  // namespace xcu::cimom
