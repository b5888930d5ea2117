/*
 * Loads provider libraries on demand, creates their MIs and unloads them again when they are idle
 * or the server stops. acquire opens the library, runs the MI factory if needed and returns a
 * Lease, whose lifetime is counted in the provider's active field; unloading passes over a
 * provider while that count is above 0. The manager's mutex_ guards the provider map and the stop
 * flag, and each provider's own mutex guards its library, MIs and counters. mutex_ is released
 * before a provider's mutex is taken, because a factory or cleanup running under the latter may
 * come back through the broker and need mutex_.
 */
#include "cimom/provider_manager.h"

#include <dlfcn.h>

#include <array>

namespace xcu::cimom {

namespace {

// The order must match index_of, the mis array and the cases in call_cleanup. The names are also
// parts of the factory symbols looked up in acquire.
constexpr std::array<const char *, 3> kTypeNames{"Instance", "Method", "Association"};

size_t index_of(ProviderKind kind) {
    switch (kind) {
        case kInstanceProvider:
            return 0;
        case kMethodProvider:
            return 1;
        case kAssociationProvider:
            return 2;
    }
    return 0;
}

// Factories are called through their exact types: the MI type they return
// is part of it.
template <typename MI>
void *call_factory(void *generic, void *named, const CMPIBroker *mb, const CMPIContext *ctx,
                   const char *name, CMPIStatus *rc) {
    // A generic factory gets the provider's name as an argument, because its symbol doesn't
    // contain it; a named factory carries it in the symbol. MI must fit the slot the result is
    // stored in, since call_cleanup casts the plain pointer back according to the index.
    if (generic) {
        using Fn = MI *(*)(const CMPIBroker *, const CMPIContext *, const char *, CMPIStatus *);
        return reinterpret_cast<Fn>(generic)(mb, ctx, name, rc);
    }
    using Fn = MI *(*)(const CMPIBroker *, const CMPIContext *, CMPIStatus *);
    return reinterpret_cast<Fn>(named)(mb, ctx, rc);
}

// A provider without a cleanup function counts as cleaned up successfully, so it doesn't prevent
// its library from being closed.
CMPIStatus call_cleanup(size_t index, void *mi, const CMPIContext *ctx, bool terminating) {
    CMPIBoolean t = terminating ? 1 : 0;
    switch (index) {
        case 0: {
            auto *m = static_cast<CMPIInstanceMI *>(mi);
            return m->ft->cleanup ? m->ft->cleanup(m, ctx, t) : native::status(CMPI_RC_OK);
        }
        case 1: {
            auto *m = static_cast<CMPIMethodMI *>(mi);
            return m->ft->cleanup ? m->ft->cleanup(m, ctx, t) : native::status(CMPI_RC_OK);
        }
        default: {
            auto *m = static_cast<CMPIAssociationMI *>(mi);
            return m->ft->cleanup ? m->ft->cleanup(m, ctx, t) : native::status(CMPI_RC_OK);
        }
    }
}

}  // namespace

// The state of one provider name at one location. The entry stays in the manager's map after an
// unload, with library set back to null, so that the next acquire loads it again.
class LoadedProvider {
   public:
    std::string name;
    std::string path;
    // Recursive: a factory or cleanup may call the broker, and through it
    // reach another MI of its own provider on the same thread.
    std::recursive_mutex mutex;
    void *library = nullptr;
    std::array<void *, 3> mis{};
    std::array<std::string, 3> init_ns;  // namespace each MI was created for
    // Number of leases in use. It changes only under mutex, which is also held while unloading
    // tests it.
    int active = 0;
    std::chrono::steady_clock::time_point last_used = std::chrono::steady_clock::now();
    bool never_unload = false;
};

Lease::Lease(std::shared_ptr<LoadedProvider> p, void *mi) : provider_(std::move(p)), mi_(mi) {}

Lease::~Lease() { reset(); }

// The count is taken over, not raised. Moving leaves the other lease's provider_ null, so its
// destructor doesn't lower the count a second time.
Lease::Lease(Lease &&other) noexcept : provider_(std::move(other.provider_)), mi_(other.mi_) {
    other.mi_ = nullptr;
}

Lease &Lease::operator=(Lease &&other) noexcept {
    // Without this test a self-assignment would give back the very lease it is meant to keep.
    if (this != &other) {
        reset();
        provider_ = std::move(other.provider_);
        mi_ = other.mi_;
        other.mi_ = nullptr;
    }
    return *this;
}

void Lease::reset() {
    if (provider_) {
        // The lock ends with this block, before provider_ is released: the mutex lives inside the
        // provider, and dropping the last reference while holding it would destroy a locked mutex.
        // Setting last_used here makes idle time run from the end of a call, not from its start.
        std::lock_guard<std::recursive_mutex> lock(provider_->mutex);
        --provider_->active;
        provider_->last_used = std::chrono::steady_clock::now();
    }
    provider_.reset();
    mi_ = nullptr;
}

ProviderManager::ProviderManager(const CMPIBroker *broker,
                                 std::vector<std::filesystem::path> provider_dirs, Logger &log,
                                 InitContextMaker make_context)
    : broker_(broker),
      dirs_(std::move(provider_dirs)),
      log_(log),
      make_context_(std::move(make_context)) {}

ProviderManager::~ProviderManager() { shutdown(); }

// A location with a slash is used as a path unchanged. Otherwise "abc" becomes "libabc.so" and the
// first configured directory that has the file wins. The error_code form of exists makes a
// directory that can't be read count as not having it, instead of throwing.
std::string ProviderManager::library_path(const std::string &location) const {
    if (location.find('/') != std::string::npos)
        return location;
    std::string file = "lib" + location + ".so";
    for (const auto &d : dirs_) {
        std::error_code ec;
        if (std::filesystem::exists(d / file, ec))
            return (d / file).string();
    }
    return file;  // left to the dynamic loader's own search
}

// Finds or creates the entry but loads nothing, so mutex_ is not held during a slow dlopen. The
// path is worked out once, when the entry is created.
std::shared_ptr<LoadedProvider> ProviderManager::provider_for(const Registration &reg) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key = reg.provider + "\n" + reg.location;
    auto &p = providers_[key];
    if (!p) {
        p = std::make_shared<LoadedProvider>();
        p->name = reg.provider;
        p->path = library_path(reg.location);
    }
    return p;
}

Lease ProviderManager::acquire(const Registration &reg, ProviderKind kind, const std::string &ns,
                               CMPIStatus &status) {
    auto fail = [&](CMPIrc rc, const std::string &text) {
        log_.error(text);
        status.rc = rc;
        status.msg = broker_->eft->newString(broker_, text.c_str(), nullptr);
        return Lease();
    };
    status = native::status(CMPI_RC_OK);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return fail(CMPI_RC_ERR_FAILED, "the server is stopping");
    }
    std::shared_ptr<LoadedProvider> p = provider_for(reg);
    // Held through loading and MI creation, so of several threads that need the same provider, one
    // does the work and the others find it done. The lock is gone once acquire returns: the
    // provider calls themselves run without it and can overlap.
    std::lock_guard<std::recursive_mutex> lock(p->mutex);
    if (!p->library) {
        // RTLD_NOW makes unresolved symbols fail here and not in the middle of a later call;
        // RTLD_LOCAL keeps the symbols of one provider from satisfying those of another. After a
        // failure library stays null, so the next acquire tries again.
        p->library = dlopen(p->path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!p->library) {
            const char *why = dlerror();
            return fail(CMPI_RC_ERR_FAILED, "can't load provider " + p->name + " from " + p->path +
                                                ": " + (why ? why : "unknown error"));
        }
        log_.info("loaded provider " + p->name + " from " + p->path);
    }
    size_t idx = index_of(kind);
    // Each kind of MI is created once and then shared by all namespaces. Only the namespace of the
    // first request reaches the factory; it is kept in init_ns so that cleanup gets a context for
    // the same one.
    if (!p->mis[idx]) {
        std::string type = kTypeNames[idx];
        native::Owned<CMPIContext> ctx = make_context_(ns);
        CMPIStatus rc = native::status(CMPI_RC_OK);
        // The generic factory is preferred. For a provider P and the instance kind, the symbols
        // tried are "_Generic_Create_InstanceMI" and then "P_Create_InstanceMI".
        void *generic = dlsym(p->library, ("_Generic_Create_" + type + "MI").c_str());
        void *named =
            generic ? nullptr : dlsym(p->library, (p->name + "_Create_" + type + "MI").c_str());
        if (!generic && !named) {
            return fail(CMPI_RC_ERR_NOT_SUPPORTED,
                        "provider " + p->name + " has no " + type + " MI factory");
        }
        void *mi = nullptr;
        const char *n = p->name.c_str();
        switch (idx) {
            case 0:
                mi = call_factory<CMPIInstanceMI>(generic, named, broker_, ctx.get(), n, &rc);
                break;
            case 1:
                mi = call_factory<CMPIMethodMI>(generic, named, broker_, ctx.get(), n, &rc);
                break;
            default:
                mi = call_factory<CMPIAssociationMI>(generic, named, broker_, ctx.get(), n, &rc);
                break;
        }
        if (!mi || rc.rc != CMPI_RC_OK) {
            return fail(CMPI_RC_ERR_FAILED,
                        "the " + type + " MI factory of provider " + p->name + " failed");
        }
        p->mis[idx] = mi;
        p->init_ns[idx] = ns;
    }
    // Raised while the provider's mutex is still held, so unload_idle can't close the library
    // between finding the MI and counting its user.
    ++p->active;
    return Lease(p, p->mis[idx]);
}

size_t ProviderManager::unload_idle(std::chrono::steady_clock::duration idle) {
    std::vector<std::shared_ptr<LoadedProvider>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return 0;
        for (auto &[_, p] : providers_) all.push_back(p);
    }
    size_t closed = 0;
    auto now = std::chrono::steady_clock::now();
    for (auto &p : all) {
        std::lock_guard<std::recursive_mutex> lock(p->mutex);
        // With an idle limit of 60 seconds, a provider last released 45 seconds ago stays. One
        // released after now was read gives a negative difference and stays too.
        if (!p->library || p->never_unload || p->active > 0 || now - p->last_used < idle)
            continue;
        for (size_t i = 0; i < p->mis.size(); ++i) {
            if (!p->mis[i])
                continue;
            native::Owned<CMPIContext> ctx = make_context_(p->init_ns[i]);
            CMPIStatus st = call_cleanup(i, p->mis[i], ctx.get(), false);
            // An MI whose cleanup succeeds is forgotten, and acquire creates it anew when needed.
            // Any other status keeps the MI, and a later round tries it again unless the provider
            // has asked never to be unloaded.
            if (st.rc == CMPI_RC_OK) {
                p->mis[i] = nullptr;
            } else if (st.rc == CMPI_RC_NEVER_UNLOAD) {
                p->never_unload = true;
                log_.info("provider " + p->name + " asks never to be unloaded");
            }
        }
        bool empty = true;
        for (void *mi : p->mis) empty = empty && mi == nullptr;
        // The library may be closed only when no MI is left, since the remaining ones point to
        // code and data inside it.
        if (empty) {
            dlclose(p->library);
            p->library = nullptr;
            ++closed;
            log_.info("unloaded provider " + p->name);
        }
    }
    return closed;
}

void ProviderManager::shutdown() {
    std::vector<std::shared_ptr<LoadedProvider>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
            return;
        // Set under mutex_ before any cleanup: from here on acquire refuses new leases, and a
        // second call, such as the one from the destructor, returns at once.
        stopped_ = true;
        for (auto &[_, p] : providers_) all.push_back(p);
    }
    for (auto &p : all) {
        std::lock_guard<std::recursive_mutex> lock(p->mutex);
        if (!p->library)
            continue;
        // A call that outlived the stop still runs in the library.
        if (p->active > 0) {
            log_.warning("provider " + p->name + " left loaded: a call still runs in it");
            continue;
        }
        bool all_ok = true;
        for (size_t i = 0; i < p->mis.size(); ++i) {
            if (!p->mis[i])
                continue;
            native::Owned<CMPIContext> ctx = make_context_(p->init_ns[i]);
            CMPIStatus st = call_cleanup(i, p->mis[i], ctx.get(), true);
            // Unlike in unload_idle, the MI is given up whatever its cleanup answers, as there is
            // no later round. One failed cleanup is enough to leave the library open.
            all_ok = all_ok && st.rc == CMPI_RC_OK;
            p->mis[i] = nullptr;
        }
        if (all_ok) {
            dlclose(p->library);
            p->library = nullptr;
        }
    }
}

// Matches by name alone, whatever the location, and counts a provider as loaded once its library
// is open, even if it has no MI yet. It can wait here while another thread is loading or cleaning
// up a provider.
bool ProviderManager::is_loaded(const std::string &provider_name) const {
    std::vector<std::shared_ptr<LoadedProvider>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[_, p] : providers_) all.push_back(p);
    }
    for (const auto &p : all) {
        std::lock_guard<std::recursive_mutex> plock(p->mutex);
        if (p->name == provider_name && p->library)
            return true;
    }
    return false;
}

}  // namespace xcu::cimom
