// The time interposer: sleep, usleep, nanosleep, poll's time-out and time().
//
// Preloaded into the simulated host (library xcuclockpreload), it divides every
// wait by XCU_TIME_SCALE (simulated seconds per real second) so the product's
// 5-second polls and 120-second DHCP waits take milliseconds; time() stays real.
//
// Linked into a unit test (library xcuclockfake), time is virtual: waits
// return at once and advance a virtual clock that time() reports, and a hook
// runs after every wait so a test can act "12 seconds later".
//
// Virtual waits: sleep, usleep, nanosleep, clock_nanosleep (an absolute
// wake-up time counts from the real clock it was read from), and poll with a
// positive time-out when a real poll with time-out 0 finds nothing ready (then
// poll returns 0 after the whole time-out). poll with no time-out (negative)
// or time-out 0 is the real one and no wait. The virtual clock counts
// nanoseconds; time() reports its whole seconds. Only time() is virtual:
// clock_gettime and gettimeofday stay real.
#pragma once

#include <ctime>
#include <functional>

namespace xcu::testbed::time_fake {

// Virtual mode for unit tests (the default of xcuclockfake): now() starts at start.
void use_virtual_time(time_t start);
// Virtual seconds now (real time() outside virtual mode).
time_t now();
// Called after every virtual wait with the virtual time reached, on the thread
// that waited; a wait made inside the hook moves the clock without calling it.
void on_wait(std::function<void(time_t)> hook);
// Number of virtual waits (sleep, usleep, nanosleep, clock_nanosleep, poll
// that timed out) made; invalid arguments make no wait.
int waits();
// Sum of all requested waits, in milliseconds.
long long waited_ms();
// Back to defaults: virtual time at 1'700'000'000, no hook, counters at 0.
void reset();

}  // namespace xcu::testbed::time_fake
