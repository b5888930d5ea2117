// How the time interposer of the simulated host shortens a wait: pure
// functions, shared by the preload library and its tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace xcu::testbed::time_fake {

// XCU_TIME_SCALE: simulated seconds per real second. Absent, empty, not a
// number, trailing text, zero, negative, infinite: 1 (no change).
inline double parse_time_scale(const char *text) {
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || !(v > 0)) {
        return 1.0;
    }
    return v;
}

// A wait of `ns` nanoseconds divided by `scale`, rounded to the nearest
// nanosecond; a positive wait stays at least 1 ns, zero and negative waits
// are left alone.
inline int64_t scale_ns(int64_t ns, double scale) {
    if (ns <= 0) {
        return ns;
    }
    const long double r = std::round(static_cast<long double>(ns) / scale);
    if (r < 1) {
        return 1;
    }
    if (r >= static_cast<long double>(std::numeric_limits<int64_t>::max())) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(r);
}

// The time left of a shortened wait, back in the caller's scale.
inline int64_t unscale_ns(int64_t ns, double scale) {
    if (ns <= 0) {
        return ns;
    }
    const long double r = std::round(static_cast<long double>(ns) * scale);
    if (r >= static_cast<long double>(std::numeric_limits<int64_t>::max())) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(r);
}

// poll()'s time-out in milliseconds: negative (no time-out) and 0 unchanged,
// a positive one at least 1 ms.
inline int scale_ms(int ms, double scale) {
    if (ms <= 0) {
        return ms;
    }
    const double r = std::round(ms / scale);
    if (r < 1) {
        return 1;
    }
    if (r >= std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(r);
}

inline int64_t to_ns(const timespec &t) {
    constexpr int64_t kMaxSec = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
    if (t.tv_sec > kMaxSec) {
        return std::numeric_limits<int64_t>::max();
    }
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

inline timespec from_ns(int64_t ns) {
    if (ns < 0) {
        ns = 0;
    }
    return timespec{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

}  // namespace xcu::testbed::time_fake
