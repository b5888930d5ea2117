// The user agent's fixed settings: OpenSLP's compiled-in defaults for the
// properties it reads (RFC 2614 section 2.1.5 names them).
#pragma once

#include <array>
#include <cstddef>

namespace xcu::slp {

// net.slp.multicastTimeouts: the wait of each convergence period, in ms. Only
// the first five are used (OpenSLP caps retransmissions at five).
constexpr std::array<int, 5> kMulticastTimeoutsMs = {500, 750, 1000, 1500, 2000};
// net.slp.multicastMaximumWait (CONFIG_MC_MAX): cap on the sum of the periods
// and on the whole search, however long replies keep coming.
constexpr int kMulticastMaximumWaitMs = 15000;
// The stand-in reads no configuration file: this environment variable sets
// net.slp.multicastMaximumWait in ms, from 1 to kMulticastMaximumWaitLimitMs;
// any other value leaves the default.
constexpr const char *kMulticastMaximumWaitVariable = "XCU_SLP_MULTICAST_MAXIMUM_WAIT";
constexpr int kMulticastMaximumWaitLimitMs = 3600000;
// net.slp.multicastTTL.
constexpr int kMulticastTtl = 255;
// net.slp.locale.
constexpr const char *kDefaultLang = "en";
// net.slp.useScopes.
constexpr const char *kDefaultScopes = "DEFAULT";
// Largest datagram received; anything larger is dropped.
constexpr size_t kReceiveMax = 65535;
// Largest reply taken over TCP after an OVERFLOW; a longer one is refused
// before it is read.
constexpr size_t kStreamReplyMax = 1 << 20;
// net.slp.unicastMaximumWait: the wait for each step of a TCP exchange.
constexpr int kUnicastMaximumWaitMs = 5000;

}  // namespace xcu::slp
