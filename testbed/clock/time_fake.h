// The time interposer: sleep, usleep, nanosleep, poll's time-out and time().
//
// Preloaded into the simulated host (library xcuclockpreload), it divides every
// wait by XCU_TIME_SCALE (simulated seconds per real second) so the product's
// 5-second polls and 120-second DHCP waits take milliseconds; time() stays real.
//
// Linked into a unit test (library xcuclockfake), time is virtual: waits
// return at once and advance a virtual clock that time() reports, and a hook
// runs after every wait so a test can act "12 seconds later".
#pragma once

#include <ctime>
#include <functional>

namespace timefake {

// Virtual mode for unit tests (the default of xcuclockfake): now() starts at start.
void use_virtual_time(time_t start);
// Virtual seconds now (real time() outside virtual mode).
time_t now();
// Called after every virtual wait with the virtual time reached.
void on_wait(std::function<void(time_t)> hook);
// Number of waits (sleep, usleep, nanosleep, poll with a time-out) seen.
int waits();
// Sum of all requested waits, in milliseconds.
long long waited_ms();
// Back to defaults: virtual time at 1'700'000'000, no hook, counters at 0.
void reset();

}  // namespace timefake
