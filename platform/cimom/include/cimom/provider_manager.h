// Loading and unloading of CMPI providers.
//
// A provider is a registration's provider name and library. Its library is
// opened with dlopen on first use and its MIs are created through the
// factories <name>_Create_InstanceMI, _Create_MethodMI and
// _Create_AssociationMI (or _Generic_Create_<type>MI when the library has
// it). A Lease keeps the MI from being cleaned up while a call runs.
//
// Unloading follows the cleanup answers: cleanup(terminating = false) answered
// CMPI_RC_OK drops that MI; CMPI_RC_DO_NOT_UNLOAD keeps it for now;
// CMPI_RC_NEVER_UNLOAD keeps it and the provider is never asked again. The
// library is closed once none of its MIs is left. At shutdown every MI gets
// cleanup(terminating = true); libraries whose MIs did not all answer OK stay
// open, as their threads may still run.
#pragma once

#include <cmpift.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xcunative/support.h"
#include "cimom/logger.h"
#include "cimom/registry.h"

namespace xcu::cimom {

class LoadedProvider;

// Access to one MI of a provider for the duration of a call.
class Lease {
   public:
    Lease() = default;
    Lease(std::shared_ptr<LoadedProvider> p, void *mi);
    ~Lease();
    Lease(Lease &&other) noexcept;
    Lease &operator=(Lease &&other) noexcept;
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    explicit operator bool() const { return mi_ != nullptr; }
    CMPIInstanceMI *instance() const { return static_cast<CMPIInstanceMI *>(mi_); }
    CMPIMethodMI *method() const { return static_cast<CMPIMethodMI *>(mi_); }
    CMPIAssociationMI *association() const { return static_cast<CMPIAssociationMI *>(mi_); }

   private:
    void reset();
    std::shared_ptr<LoadedProvider> provider_;
    void *mi_ = nullptr;
};

// Makes the context handed to factories and cleanups (CMPIInitNameSpace set).
using InitContextMaker = std::function<native::Owned<CMPIContext>(const std::string &ns)>;

class ProviderManager {
   public:
    ProviderManager(const CMPIBroker *broker, std::vector<std::filesystem::path> provider_dirs,
                    Logger &log, InitContextMaker make_context);
    ~ProviderManager();
    ProviderManager(const ProviderManager &) = delete;
    ProviderManager &operator=(const ProviderManager &) = delete;

    // The MI of the kind for the registration, loading the library and calling
    // the factory when needed. On failure an empty lease and status set.
    Lease acquire(const Registration &reg, ProviderKind kind, const std::string &ns,
                  CMPIStatus &status);

    // Asks every provider idle for at least `idle` to clean up, as above.
    // Returns the number of libraries closed.
    size_t unload_idle(std::chrono::steady_clock::duration idle);
    // cleanup(terminating = true) for every MI; later acquires fail.
    void shutdown();

    // For tests and the log: whether the library of a provider is open.
    bool is_loaded(const std::string &provider_name) const;

   private:
    std::string library_path(const std::string &location) const;
    std::shared_ptr<LoadedProvider> provider_for(const Registration &reg);

    const CMPIBroker *broker_;
    std::vector<std::filesystem::path> dirs_;
    Logger &log_;
    InitContextMaker make_context_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<LoadedProvider>> providers_;  // by name + library
    bool stopped_ = false;
};

}  // namespace xcu::cimom
