// The probes of a connection's search (server checks, SLP discovery) each run
// on a thread of their own, and the search waits for each at most what is
// left of its bound. A probe still running when the bound runs out is left to
// end by itself (its client's own time-outs end it) and its result is
// dropped, so that an XCU that accepts connections but never answers holds
// the search for the bound and no longer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "xcu/wait_budget.h"

namespace xcu::access {

namespace detail {

// What a probe and its waiter share; the last of the two to let go closes it.
template <class R>
struct ProbeSlot {
    int done[2] = {-1, -1};  // a byte on done[1] once result is set
    std::mutex lock;
    std::optional<R> result;

    ProbeSlot() {
        if (pipe2(done, O_CLOEXEC) != 0) {
            done[0] = done[1] = -1;
        }
    }
    ~ProbeSlot() {
        for (const int fd : done) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    ProbeSlot(const ProbeSlot &) = delete;
    ProbeSlot &operator=(const ProbeSlot &) = delete;
};

}  // namespace detail

// Runs probe() on a thread of its own. Its result, or nothing when the
// budget ran out first (the budget is spent then) or the probe could not be
// watched. probe owns everything it uses: it may outlive the caller.
template <class Probe>
auto bounded_probe(WaitBudget &budget, Probe probe) -> std::optional<decltype(probe())> {
    using R = decltype(probe());
    auto slot = std::make_shared<detail::ProbeSlot<R>>();
    if (budget.spent() || slot->done[0] < 0) {
        return std::nullopt;
    }
    std::thread([slot, probe = std::move(probe)]() mutable {
        R r = probe();
        {
            const std::lock_guard<std::mutex> hold(slot->lock);
            slot->result = std::move(r);
        }
        const char byte = 1;
        ssize_t ignored = write(slot->done[1], &byte, 1);
        (void)ignored;
    }).detach();
    pollfd p{slot->done[0], POLLIN, 0};
    if (!budget.wait(&p, 1)) {
        return std::nullopt;
    }
    const std::lock_guard<std::mutex> hold(slot->lock);
    return std::move(slot->result);
}

}  // namespace xcu::access
