// One SLP request and its reply over TCP (RFC 2608 section 7: a reply too
// large for a datagram is fetched again over a stream).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace xcu::slp {

// Connects from local to peer:427, sends the request and reads one reply,
// which ends where its header's length says. Nothing when the peer cannot be
// reached, does not answer within timeout_ms per step, or announces a reply
// of more than kStreamReplyMax bytes.
std::optional<std::vector<uint8_t>> stream_exchange(in_addr local, in_addr peer,
                                                    const std::vector<uint8_t> &request,
                                                    int timeout_ms);

}  // namespace xcu::slp
