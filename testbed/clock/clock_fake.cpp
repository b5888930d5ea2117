// The virtual clock of unit tests: every wait returns at once and moves the
// clock on by the time asked for; time() reports the clock.
#include "time_fake.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>

#include "time_scale.h"

// The interposed functions are the only names a preload library exports.
#define XCU_INTERPOSED extern "C" __attribute__((visibility("default")))

namespace xcu::testbed::time_fake {
namespace {

constexpr time_t kDefaultStart = 1'700'000'000;

struct Clock {
    std::mutex mu;
    time_t start = kDefaultStart;
    int64_t elapsed_ns = 0;
    std::function<void(time_t)> hook;
    int waits = 0;
    int64_t waited_ns = 0;
};

// Never destroyed: waits may come from static destructors and other threads.
// The lock is held across fork() so that a child never inherits it taken by
// a thread that does not exist there; the child starts with a fresh one.
Clock &state() {
    static Clock *c = [] {
        auto *clock = new Clock;
        pthread_atfork([] { state().mu.lock(); }, [] { state().mu.unlock(); },
                       [] { new (&state().mu) std::mutex; });
        return clock;
    }();
    return *c;
}

time_t now_locked(const Clock &c) { return c.start + time_t(c.elapsed_ns / 1'000'000'000); }

thread_local bool in_hook = false;

// Moves the clock on by one wait and runs the hook; a wait made by the hook
// itself moves the clock without calling the hook again.
void advance(int64_t ns) {
    Clock &c = state();
    std::function<void(time_t)> hook;
    time_t reached = 0;
    {
        std::lock_guard lock(c.mu);
        c.elapsed_ns += ns;
        c.waited_ns += ns;
        ++c.waits;
        reached = now_locked(c);
        hook = c.hook;
    }
    if (hook && !in_hook) {
        in_hook = true;
        hook(reached);
        in_hook = false;
    }
}

bool valid(const timespec *t) {
    return t->tv_sec >= 0 && t->tv_nsec >= 0 && t->tv_nsec < 1'000'000'000;
}

using poll_fn = int (*)(pollfd *, nfds_t, int);

int real_poll(pollfd *fds, nfds_t n, int timeout) {
    static auto next = reinterpret_cast<poll_fn>(dlsym(RTLD_NEXT, "poll"));
    return next(fds, n, timeout);
}

}  // namespace

void use_virtual_time(time_t start) {
    Clock &c = state();
    std::lock_guard lock(c.mu);
    c.start = start;
    c.elapsed_ns = 0;
}

time_t now() {
    Clock &c = state();
    std::lock_guard lock(c.mu);
    return now_locked(c);
}

void on_wait(std::function<void(time_t)> hook) {
    Clock &c = state();
    std::lock_guard lock(c.mu);
    c.hook = std::move(hook);
}

int waits() {
    Clock &c = state();
    std::lock_guard lock(c.mu);
    return c.waits;
}

long long waited_ms() {
    Clock &c = state();
    std::lock_guard lock(c.mu);
    return c.waited_ns / 1'000'000;
}

void reset() {
    Clock &c = state();
    std::lock_guard lock(c.mu);
    c.start = kDefaultStart;
    c.elapsed_ns = 0;
    c.hook = nullptr;
    c.waits = 0;
    c.waited_ns = 0;
}

}  // namespace xcu::testbed::time_fake

using xcu::testbed::time_fake::advance;

XCU_INTERPOSED unsigned int sleep(unsigned int seconds) {
    advance(int64_t(seconds) * 1'000'000'000);
    return 0;
}

XCU_INTERPOSED int usleep(useconds_t usec) {
    advance(int64_t(usec) * 1'000);
    return 0;
}

XCU_INTERPOSED int nanosleep(const timespec *req, timespec * /*rem*/) {
    if (req == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!xcu::testbed::time_fake::valid(req)) {
        errno = EINVAL;
        return -1;
    }
    advance(xcu::testbed::time_fake::to_ns(*req));
    return 0;
}

// Returns an error number, as clock_nanosleep does. An absolute wake-up time
// is measured against the real clock the caller read it from.
XCU_INTERPOSED int clock_nanosleep(clockid_t clk, int flags, const timespec *req,
                                   timespec * /*rem*/) {
    if (req == nullptr) {
        return EFAULT;
    }
    if (!xcu::testbed::time_fake::valid(req)) {
        return EINVAL;
    }
    int64_t ns = xcu::testbed::time_fake::to_ns(*req);
    if (flags & TIMER_ABSTIME) {
        timespec real_now{};
        if (clock_gettime(clk, &real_now) != 0) {
            return EINVAL;
        }
        ns = ns > xcu::testbed::time_fake::to_ns(real_now)
                 ? ns - xcu::testbed::time_fake::to_ns(real_now)
                 : 0;
    } else {
        timespec probe{};
        if (clock_gettime(clk, &probe) != 0) {
            return EINVAL;
        }
    }
    advance(ns);
    return 0;
}

XCU_INTERPOSED time_t time(time_t *out) noexcept {
    const time_t t = xcu::testbed::time_fake::now();
    if (out != nullptr) {
        *out = t;
    }
    return t;
}

// A poll with a time-out looks once without waiting; when nothing is ready
// the whole time-out passes on the virtual clock.
XCU_INTERPOSED int poll(pollfd *fds, nfds_t n, int timeout) {
    if (timeout <= 0) {
        return xcu::testbed::time_fake::real_poll(fds, n, timeout);
    }
    const int ready = xcu::testbed::time_fake::real_poll(fds, n, 0);
    if (ready != 0) {
        return ready;
    }
    advance(int64_t(timeout) * 1'000'000);
    return 0;
}
