#include "cimom/server.h"

#include <dlfcn.h>

#include <fstream>

#include "cimom/context.h"
#include "cimom/http_front.h"

namespace xcu::cimom {

Server::Server(Config config)
    : config_(std::move(config)),
      log_(config_.log_file),
      broker_(log_),
      providers_(broker_.cmpi(), config_.provider_dirs, log_, make_init_context),
      ops_(repo_, registry_, providers_, broker_.cmpi()),
      dispatcher_(repo_, ops_, log_),
      users_(config_.users) {
    broker_.connect(&ops_, &repo_);
    for (const auto &root : config_.repositories) {
        for (const auto &e : repo_.load_tree(root)) log_.warning("repository: " + e);
    }
    for (const auto &path : config_.registrations) {
        for (const auto &e : registry_.add_path(path)) log_.warning("registrations: " + e);
    }
    log_.info("loaded " + std::to_string(repo_.namespaces().size()) + " namespaces and " +
              std::to_string(registry_.entries().size()) + " provider registrations");
}

Server::~Server() { stop(); }

bool Server::start(std::string &error) {
    for (const auto &lib : config_.preloads) {
        void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!h) {
            const char *why = dlerror();
            error = "can't preload " + lib.string() + ": " + (why ? why : "unknown error");
            log_.error(error);
            return false;
        }
        preloaded_.push_back(h);
        log_.info("preloaded " + lib.string());
    }
    std::vector<std::pair<ListenAddress, bool>> wanted;
    for (const auto &a : config_.http) wanted.emplace_back(a, false);
    for (const auto &a : config_.https) wanted.emplace_back(a, true);
    for (const auto &[address, tls] : wanted) {
        auto front = std::make_unique<HttpFront>(*this, address, tls);
        int port = front->bind(error);
        if (port < 0) {
            log_.error(error);
            fronts_.clear();
            bound_.clear();
            return false;
        }
        bound_.push_back({tls ? "https" : "http", address.host, port});
        fronts_.push_back(std::move(front));
    }
    for (auto &f : fronts_) f->run();
    for (const auto &b : bound_) {
        log_.info("listening on " + b.scheme + " " + b.host + ":" + std::to_string(b.port));
    }
    started_ = true;
    if (config_.provider_idle_seconds > 0)
        janitor_ = std::thread([this] { janitor(); });
    if (!config_.ready_file.empty()) {
        std::ofstream ready(config_.ready_file);
        for (const auto &b : bound_) ready << b.scheme << ' ' << b.host << ' ' << b.port << '\n';
    }
    return true;
}

void Server::janitor() {
    auto idle = std::chrono::seconds(config_.provider_idle_seconds);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, idle);
        if (stopping_)
            break;
        lock.unlock();
        providers_.unload_idle(idle);
        lock.lock();
    }
}

void Server::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (janitor_.joinable())
        janitor_.join();
    for (auto &f : fronts_) f->stop();
    fronts_.clear();
    providers_.shutdown();
    if (started_)
        log_.info("stopped");
}

}  // namespace xcu::cimom
