// A bound on the whole of a run of waits (the search of a connection, one
// command), kept in the time of the waits themselves: a wait that runs out
// spends its whole length, a wait that ends early spends what the monotonic
// clock measured. A wait the system shortened thus still spends what it
// asked for, and the bound never outlasts the waits it bounds.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>

namespace xcu {

class WaitBudget {
   public:
    explicit WaitBudget(std::chrono::milliseconds total) : left_ms_(total.count()) {}

    bool spent() const { return left_ms_ <= 0; }

    // Waits until one of the descriptors has an event (POLLIN, a hang-up, an
    // error; see fds[i].revents), at most `most` and at most what is left.
    // False when that time ran out first; it is spent then.
    bool wait(pollfd *fds, size_t n,
              std::chrono::milliseconds most = std::chrono::milliseconds::max()) {
        using Clock = std::chrono::steady_clock;
        while (!spent()) {
            const long long ms = std::min<long long>(left_ms_, most.count());
            // ppoll: a time-out of any length in one call.
            const timespec wait{time_t(ms / 1000), long(ms % 1000) * 1'000'000};
            const auto start = Clock::now();
            const int ready = ppoll(fds, n, &wait, nullptr);
            if (ready == 0) {
                left_ms_ -= ms;
                return false;
            }
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            left_ms_ -= std::min<long long>(took.count(), left_ms_);
            if (ready > 0) {
                return true;
            }
            if (errno != EINTR) {
                left_ms_ = 0;
                return false;
            }
        }
        return false;
    }

   private:
    long long left_ms_;
};

}  // namespace xcu
