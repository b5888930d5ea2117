// The time interposer of the simulated host: every wait is divided by
// XCU_TIME_SCALE, so the product's waits of seconds take milliseconds while it
// still calls sleep(). time() and the clocks stay real.
//
// With XCU_CLOCK_TRACE naming a file, every shortened wait appends a line
// "<call> <asked> <scaled>" to it (nanoseconds; milliseconds for poll), so
// tests can check the arguments instead of timing the waits.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "time_scale.h"

// The interposed functions are the only names a preload library exports.
#define XCU_INTERPOSED extern "C" __attribute__((visibility("default")))

namespace {

using xcu::testbed::time_fake::from_ns;
using xcu::testbed::time_fake::scale_ns;
using xcu::testbed::time_fake::to_ns;
using xcu::testbed::time_fake::unscale_ns;

double scale() {
    static const double s =
        xcu::testbed::time_fake::parse_time_scale(std::getenv("XCU_TIME_SCALE"));
    return s;
}

bool scaling() { return scale() != 1.0; }

template <class F>
F next_fn(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void trace(const char *call, long long asked, long long scaled) {
    static const char *const path = std::getenv("XCU_CLOCK_TRACE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    const int saved = errno;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%s %lld %lld\n", call, asked, scaled);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, line, size_t(n));
        (void)ignored;
        ::close(fd);
    }
    errno = saved;
}

using nanosleep_fn = int (*)(const timespec *, timespec *);
using clock_nanosleep_fn = int (*)(clockid_t, int, const timespec *, timespec *);
using poll_fn = int (*)(pollfd *, nfds_t, int);
using ppoll_fn = int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *);
using select_fn = int (*)(int, fd_set *, fd_set *, fd_set *, timeval *);

int real_nanosleep(const timespec *req, timespec *rem) {
    static auto next = next_fn<nanosleep_fn>("nanosleep");
    return next(req, rem);
}

// Sleeps a shortened relative wait of `ns`; on an interruption returns the
// time left in the caller's scale through `left_ns`.
int shortened_sleep(const char *call, int64_t ns, int64_t *left_ns) {
    const int64_t scaled = scale_ns(ns, scale());
    trace(call, ns, scaled);
    timespec req = from_ns(scaled);
    timespec rem{};
    const int rc = real_nanosleep(&req, &rem);
    if (left_ns != nullptr) {
        *left_ns = rc == 0 ? 0 : unscale_ns(to_ns(rem), scale());
    }
    return rc;
}

bool valid(const timespec *t) {
    return t->tv_sec >= 0 && t->tv_nsec >= 0 && t->tv_nsec < 1'000'000'000;
}

}  // namespace

XCU_INTERPOSED unsigned int sleep(unsigned int seconds) {
    if (!scaling() || seconds == 0) {
        static auto next = next_fn<unsigned (*)(unsigned)>("sleep");
        return next(seconds);
    }
    int64_t left = 0;
    if (shortened_sleep("sleep", int64_t(seconds) * 1'000'000'000, &left) != 0) {
        // Whole seconds not slept, rounded up as sleep() does.
        return unsigned((left + 999'999'999) / 1'000'000'000);
    }
    return 0;
}

XCU_INTERPOSED int usleep(useconds_t usec) {
    if (!scaling() || usec == 0) {
        static auto next = next_fn<int (*)(useconds_t)>("usleep");
        return next(usec);
    }
    return shortened_sleep("usleep", int64_t(usec) * 1'000, nullptr);
}

XCU_INTERPOSED int nanosleep(const timespec *req, timespec *rem) {
    if (!scaling() || req == nullptr || !valid(req)) {
        return real_nanosleep(req, rem);
    }
    int64_t left = 0;
    const int rc = shortened_sleep("nanosleep", to_ns(*req), &left);
    if (rc != 0 && rem != nullptr) {
        *rem = from_ns(left);
    }
    return rc;
}

XCU_INTERPOSED int clock_nanosleep(clockid_t clk, int flags, const timespec *req, timespec *rem) {
    static auto next = next_fn<clock_nanosleep_fn>("clock_nanosleep");
    if (!scaling() || req == nullptr || !valid(req)) {
        return next(clk, flags, req, rem);
    }
    int64_t ns = to_ns(*req);
    if (flags & TIMER_ABSTIME) {
        // The time left until the wake-up time, shortened.
        timespec now{};
        if (clock_gettime(clk, &now) != 0 || ns <= to_ns(now)) {
            return next(clk, flags, req, rem);
        }
        ns -= to_ns(now);
    }
    const int64_t scaled = scale_ns(ns, scale());
    trace("clock_nanosleep", ns, scaled);
    const timespec shortened = from_ns(scaled);
    timespec left{};
    const int rc = next(clk, 0, &shortened, &left);
    if (rc == EINTR && rem != nullptr && !(flags & TIMER_ABSTIME)) {
        *rem = from_ns(unscale_ns(to_ns(left), scale()));
    }
    return rc;
}

XCU_INTERPOSED int poll(pollfd *fds, nfds_t n, int timeout) {
    static auto next = next_fn<poll_fn>("poll");
    if (!scaling() || timeout <= 0) {
        return next(fds, n, timeout);
    }
    const int scaled = xcu::testbed::time_fake::scale_ms(timeout, scale());
    trace("poll", timeout, scaled);
    return next(fds, n, scaled);
}

XCU_INTERPOSED int ppoll(pollfd *fds, nfds_t n, const timespec *tmo, const sigset_t *mask) {
    static auto next = next_fn<ppoll_fn>("ppoll");
    if (!scaling() || tmo == nullptr || !valid(tmo)) {
        return next(fds, n, tmo, mask);
    }
    const int64_t scaled = scale_ns(to_ns(*tmo), scale());
    trace("ppoll", to_ns(*tmo), scaled);
    const timespec shortened = from_ns(scaled);
    return next(fds, n, &shortened, mask);
}

XCU_INTERPOSED int select(int nfds, fd_set *r, fd_set *w, fd_set *e, timeval *tv) {
    static auto next = next_fn<select_fn>("select");
    if (!scaling() || tv == nullptr || tv->tv_sec < 0 || tv->tv_sec > 1'000'000'000 ||
        tv->tv_usec < 0 || tv->tv_usec >= 1'000'000) {
        return next(nfds, r, w, e, tv);
    }
    const int64_t ns = int64_t(tv->tv_sec) * 1'000'000'000 + int64_t(tv->tv_usec) * 1'000;
    const int64_t scaled = scale_ns(ns, scale());
    trace("select", ns, scaled);
    // Whole microseconds, at least 1 for a positive wait.
    int64_t us = (scaled + 999) / 1'000;
    timeval shortened{time_t(us / 1'000'000), suseconds_t(us % 1'000'000)};
    const int rc = next(nfds, r, w, e, &shortened);
    // Linux leaves the time not waited in the caller's record.
    const int64_t left =
        unscale_ns((int64_t(shortened.tv_sec) * 1'000'000 + shortened.tv_usec) * 1'000, scale());
    tv->tv_sec = time_t(left / 1'000'000'000);
    tv->tv_usec = suseconds_t(left % 1'000'000'000 / 1'000);
    return rc;
}
