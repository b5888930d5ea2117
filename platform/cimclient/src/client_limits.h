// Every limit of the CIM client, with its reason.
#ifndef XCU_CIMCLIENT_CLIENT_LIMITS_H
#define XCU_CIMCLIENT_CLIENT_LIMITS_H

#include <cstddef>

namespace xcu::cimclient {

// Largest answer body read into memory and decoded: far above the
// 10,000-instance enumerations the product makes (about 10 MB), low enough
// that a hostile server cannot exhaust the host's memory. Nesting, value and
// markup bounds are those of the shared CIM-XML module.
inline constexpr std::size_t kMaxAnswerBytes = 256u * 1024u * 1024u;
// Seconds to wait for the TCP and TLS handshake. A link-local neighbour that
// is gone fails ARP within seconds; a minute covers a slow XCU after reset.
inline constexpr long kConnectTimeoutSeconds = 60;
// Seconds a whole request may take, as sfcc's transfer abort.
inline constexpr long kTransferTimeoutSeconds = 600;

}  // namespace xcu::cimclient

#endif
