// One multicast request with the convergence algorithm of RFC 2608 section
// 6.3, timed as OpenSLP's defaults time it.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "slpwire/slp_wire.h"

namespace xcu::slp {

enum class ReplyVerdict {
    kIgnored,   // not an answer to this request: dropped, the wait goes on
    kAccepted,  // an answer: its sender joins the previous-responder list
    kStop,      // an answer, and the caller wants no more
};

enum class Outcome {
    kDone,          // the request converged or ran out of periods
    kStopped,       // the caller said stop
    kNetworkError,  // no request could be sent at all
};

// Builds the request for a previous-responder list; the XID stays the same.
using RequestBuilder = std::function<std::vector<uint8_t>(const std::string &prlist)>;
// Judges a reply whose header is sound and whose XID is the request's.
using ReplyHandler = std::function<ReplyVerdict(const Message &reply, in_addr from)>;

// Sends the request out of every address in ifaces to 239.255.255.253:427
// and collects unicast replies, one per responder. Period i waits
// kMulticastTimeoutsMs[i] after the send, and again after every reply from a
// new responder; the request is resent with the grown responder list until a
// period from the second on brings no new responder, the list no longer fits
// in one datagram, or the periods or their maximum sum run out. The whole
// search, TCP re-fetches included, ends at the maximum wait whatever arrives.
// With no interfaces nothing is sent and the periods are waited out.
Outcome multicast_request(const std::vector<in_addr> &ifaces, uint16_t xid,
                          const RequestBuilder &build, const ReplyHandler &handle);

}  // namespace xcu::slp
