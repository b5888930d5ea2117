/*
 * Runs the CIM server: loads the class repository and provider registrations, opens the HTTP and
 * HTTPS fronts and answers their requests through the dispatcher. With a provider time-out set,
 * serve queues each request as a shared Call, run_calls works it off on another thread, and serve
 * waits for the answer, the deadline or the stop. One mutex guards the queue, the counters and the
 * stopping flag, and is released while a provider runs. A janitor thread unloads idle providers,
 * and a signal handler writes a last log line when the process crashes.
 */
#include "cimom/server.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cimom/context.h"
#include "cimom/http_front.h"
#include "xcucimxml/cimxml.h"

namespace xcu::cimom {

namespace {

// How long a thread that ran a provider call waits for the next one.
constexpr std::chrono::seconds kCallThreadIdle(30);

// What the thread serves, for the crash report; written before each call.
thread_local char t_serving[160];
// Stays -1 until protect_process sets it; the crash handler skips a negative descriptor and still
// writes to standard error.
int g_crash_log_fd = -1;

void put(int fd, const char *text) {
    [[maybe_unused]] ssize_t n = write(fd, text, std::strlen(text));
}

// Appends the decimal digits of v (async-signal-safe).
char *digits(char *at, long long v, int width) {
    char tmp[24];
    int n = 0;
    // The digits come out lowest first and are copied back in reverse.
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 || n < width);
    while (n > 0) *at++ = tmp[--n];
    return at;
}

void on_crash(int sig) {
    // The date by hand: nothing here may allocate or lock.
    long long t = static_cast<long long>(time(nullptr));
    long long days = t / 86400;
    long long secs = t % 86400;
    // Turns days since 1970 into a date by counting years from 1 March, which puts the leap day at
    // the end of a year. 719468 is the number of days from 1 March of year 0 to 1 January 1970,
    // and 146097 the days in 400 years. For day 0: era 4, doe 135080, yoe 369, doy 306, mp 10, so
    // day 1, month 1 and year 369 + 1600 + 1 = 1970.
    long long z = days + 719468;
    long long era = z / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, hence the added one.
    long long year = yoe + era * 400 + (month <= 2);
    char line[320];
    char *p = digits(line, year, 4);
    *p++ = '-';
    p = digits(p, month, 2);
    *p++ = '-';
    p = digits(p, day, 2);
    *p++ = 'T';
    p = digits(p, secs / 3600, 2);
    *p++ = ':';
    p = digits(p, secs / 60 % 60, 2);
    *p++ = ':';
    p = digits(p, secs % 60, 2);
    const char *mid = "Z error crashed on signal ";
    std::memcpy(p, mid, std::strlen(mid));
    p += std::strlen(mid);
    p = digits(p, sig, 1);
    *p = '\0';
    for (int fd : {g_crash_log_fd, 2}) {
        if (fd < 0)
            continue;
        put(fd, line);
        if (t_serving[0]) {
            put(fd, " while serving ");
            put(fd, t_serving);
        }
        put(fd, "\n");
    }
    raise(sig);  // the handler is reset: the default action ends the process
}

void note_serving(const RequestInfo &info) {
    // Cut to the buffer's size if longer. Control characters are then replaced, so a line break in
    // a method or user name can't split the crash line.
    std::snprintf(t_serving, sizeof t_serving, "%s for %s", info.cim_method.c_str(),
                  info.principal.c_str());
    for (char *c = t_serving; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20)
            *c = '?';
    }
}

}  // namespace

// Clearing the dumpable flag also means no core dump, which would hold request bodies and
// passwords. The descriptor is stored before the handlers are installed, so that a crash right
// afterwards finds it set.
void protect_process(Logger &log) {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    g_crash_log_fd = log.fd();
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

// One request's call, shared by the thread that serves it and the thread
// that waits for its answer, which may give up first.
struct Server::Call {
    // A copy, since the caller's view may be gone by the time a late provider reads it.
    std::string body;
    RequestInfo info;
    HttpAnswer answer;
    // Guarded by the server's mutex_, as is answer until done is set.
    bool done = false;
};

Server::Server(Config config)
    : config_(std::move(config)),
      log_(config_.log_file),
      broker_(log_),
      providers_(broker_.cmpi(), config_.provider_dirs, log_, make_init_context),
      ops_(repo_, registry_, providers_, broker_.cmpi()),
      dispatcher_(repo_, ops_, log_),
      users_(config_.users, static_cast<unsigned>(std::max(1, config_.threads / 2))) {
    // The broker is built before the operations that use it, so the link back to them is made
    // here. Repository and registration errors are only logged; the server goes on with what could
    // be loaded.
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

Server::~Server() {
    // The call threads are detached but use this object, so it must not go away before the last
    // has left run_calls. A provider call that doesn't return keeps the destructor waiting.
    stop();
    std::unique_lock<std::mutex> lock(mutex_);
    calls_done_.wait(lock, [&] { return call_threads_ == 0; });
}

// Counts queued calls too, and those whose request has timed out while the provider still works on
// them.
size_t Server::calls_running() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_running_;
}

// Decodes the request again only to give the error reply the matching id, kind and method.
HttpAnswer Server::unanswered(std::string_view body, const std::string &why) {
    HttpAnswer a;
    xcu::cimxml::Request req;
    xcu::cimxml::RequestOptions options;
    options.untyped = xcu::cimxml::Untyped::Text;
    xcu::cimxml::decode_request(body, req, options);
    a.headers.emplace_back("CIMOperation", "MethodResponse");
    xcu::cimxml::encode_error_response(a.body, req.id, req.kind, req.method, CMPI_RC_ERR_FAILED,
                                       why);
    return a;
}

HttpAnswer Server::serve(std::string_view body, const RequestInfo &info) {
    double limit = config_.provider_timeout_seconds;
    // Without a limit the call runs on the request's own thread and doesn't enter the queue or the
    // counters.
    if (limit <= 0) {
        note_serving(info);
        return dispatcher_.handle(body, info);
    }
    auto call = std::make_shared<Call>();
    call->body = body;
    call->info = info;
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
        return unanswered(body, "the server is stopping");
    ++calls_running_;
    calls_waiting_.push_back(call);
    // A thread of its own for each call that no idle thread takes.
    if (calls_waiting_.size() > idle_call_threads_) {
        ++call_threads_;
        std::thread([this] { run_calls(); }).detach();
    } else {
        call_ready_.notify_one();
    }
    // The time starts when the call is queued, so waiting for a thread counts as well.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    calls_done_.wait_until(lock, deadline, [&] { return call->done || stopping_; });
    // Tested before the stop, so an answer that is already there is still delivered.
    if (call->done)
        return std::move(call->answer);
    bool stopping = stopping_;
    lock.unlock();
    std::ostringstream why;
    why << "the provider did not answer within the provider time-out of " << limit << " s";
    log_.limited(
        LogLevel::warning, "provider time-out",
        "a " + info.cim_method + " request " +
            (stopping ? "was still running at the stop" : "ran past the provider time-out"));
    return unanswered(body,
                      stopping ? "the server stopped before the provider answered" : why.str());
}

void Server::run_calls() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_call_threads_;
        call_ready_.wait_for(lock, kCallThreadIdle,
                             [&] { return stopping_ || !calls_waiting_.empty(); });
        --idle_call_threads_;
        if (stopping_) {
            calls_running_ -= calls_waiting_.size();  // their requests were answered already
            calls_waiting_.clear();
        }
        if (calls_waiting_.empty())
            break;
        std::shared_ptr<Call> call = std::move(calls_waiting_.front());
        calls_waiting_.pop_front();
        // Must be released here: the answer callback below locks the same mutex, and other
        // requests would otherwise wait for this provider.
        lock.unlock();
        note_serving(call->info);
        // The waiting request is answered before its objects are released.
        dispatcher_.handle(call->body, call->info, [&](HttpAnswer a) {
            std::lock_guard<std::mutex> answered(mutex_);
            call->answer = std::move(a);
            call->done = true;
            --calls_running_;
            calls_done_.notify_all();
        });
        lock.lock();
    }
    --call_threads_;
    // Notified with the mutex held, so the destructor can't get past its wait and destroy the
    // condition variable during this call.
    calls_done_.notify_all();
}

bool Server::start(std::string &error) {
    for (const auto &lib : config_.preloads) {
        // RTLD_GLOBAL makes the library's symbols visible to providers loaded later.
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
    // Every address is bound before any front runs, so a failed bind ends the start before a
    // request is accepted.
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
    // Written once the fronts run, with the ports that bind returned, so whoever waits for this
    // file can connect to what it lists.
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
        // Unloading runs without the mutex, so requests aren't held up by it; stopping_ is read
        // again only after relocking.
        lock.unlock();
        providers_.unload_idle(idle);
        lock.lock();
    }
}

void Server::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first call does the work; a later one, such as the destructor's, returns at
        // once.
        if (stopping_)
            return;
        stopping_ = true;
    }
    // Wakes the janitor, the requests waiting in serve and the idle call threads. This has to come
    // before the joins and the fronts' stop, as those threads would otherwise sleep on until their
    // time ran out.
    wake_.notify_all();
    calls_done_.notify_all();
    call_ready_.notify_all();
    if (janitor_.joinable())
        janitor_.join();
    for (auto &f : fronts_) f->stop();
    fronts_.clear();
    providers_.shutdown();
    if (size_t hung = calls_running(); hung > 0)
        log_.warning("stopping with " + std::to_string(hung) + " provider calls still running");
    if (started_)
        log_.info("stopped");
}

}  // namespace xcu::cimom
