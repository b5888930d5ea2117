// SLPFindSrvs and SLPFindAttrs on a synchronous handle: one multicast
// request each, results handed to the caller's callback in the order OpenSLP
// hands them (each distinct URL once; each attribute answer once per
// responder; then one last call unless the callback said stop).
#include <random>
#include <set>

#include "convergence.h"
#include "handle.h"
#include "interfaces.h"
#include "ua_config.h"

namespace xcu::slp {
namespace {

// XID 0 is left to unsolicited DAAdverts (RFC 2608).
uint16_t next_xid() {
    // One counter serves all handles and threads, so it is atomic. The random start makes it
    // unlikely that a restarted process reuses the XIDs of its last run.
    static std::atomic<uint16_t> xid{uint16_t(std::random_device{}())};
    uint16_t x = xid.fetch_add(1);
    // When the counter stands at 65535, that value is returned and the counter wraps to 0. The
    // next call draws 0, discards it and returns 1.
    return x != 0 ? x : xid.fetch_add(1);
}

// Marks the handle busy for one operation.
class Busy {
   public:
    // exchange() sets the flag and returns its old value in one step, so of two threads racing for
    // a handle exactly one sees false and gets it.
    explicit Busy(Handle &h) : h_(h), got_(!h.in_use.exchange(true)) {}
    ~Busy() {
        // Only the holder clears the flag. Without this test a refused second call would release
        // the handle while the first search still runs.
        if (got_) {
            h_.in_use = false;
        }
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    bool got() const { return got_; }

   private:
    Handle &h_;
    bool got_;
};

const char *or_default(const char *s, const char *fallback) {
    return s == nullptr || *s == '\0' ? fallback : s;
}

// Tells two empty cases apart. An associated list that resolves to nothing gives an empty vector,
// and the search then sends nothing and waits its periods out. No usable default interface gives
// nullopt, which callers report as SLP_NETWORK_ERROR.
std::optional<std::vector<in_addr>> request_interfaces(const Handle &h) {
    if (h.interfaces) {
        return resolve_interface_list(*h.interfaces);
    }
    auto all = default_interfaces();
    if (all.empty()) {
        return std::nullopt;  // nowhere to send: a network error, not a time-out
    }
    return all;
}

Header request_header(const Handle &h, uint16_t xid) {
    Header hdr;
    // Set for the multicast sends. When a truncated reply is fetched again over TCP, the
    // convergence code clears this bit in the built request.
    hdr.flags = kRequestMcast;
    hdr.xid = xid;
    hdr.lang = h.lang;
    return hdr;
}

}  // namespace

Handle *handle_from(SLPHandle h) {
    auto *p = static_cast<Handle *>(h);
    return p != nullptr && p->magic == Handle::kMagic ? p : nullptr;
}

SLPError find_services(Handle &h, const char *type, const char *scopes, const char *filter,
                       SLPSrvURLCallback *cb, void *cookie) {
    if (type == nullptr || *type == '\0' || cb == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    // Held until this function returns, callbacks included, so a callback that starts another
    // search on the same handle gets SLP_HANDLE_IN_USE.
    Busy busy(h);
    if (!busy.got()) {
        return SLP_HANDLE_IN_USE;
    }
    auto ifaces = request_interfaces(h);
    if (!ifaces) {
        return SLP_NETWORK_ERROR;
    }
    const uint16_t xid = next_xid();
    SrvRqst rq;
    rq.service_type = type;
    rq.scopes = or_default(scopes, kDefaultScopes);
    // A std::string must not be assigned a null pointer, so a missing filter becomes an empty
    // predicate.
    rq.predicate = filter == nullptr ? "" : filter;
    const Header hdr = request_header(h, xid);

    // Lives for one search and spans all responders. If two of them return the same URL, the
    // callback sees it once, with the lifetime from the first reply. The repeat returns true, so
    // the second responder still counts as having answered.
    std::set<std::string> seen;
    auto deliver = [&](const std::string &url, unsigned short lifetime) {
        if (!seen.insert(url).second) {
            return true;
        }
        return cb(&h, url.c_str(), lifetime, SLP_OK, cookie) != SLP_FALSE;
    };
    // Run before every send, and with an empty list for a TCP re-fetch. Only the responder list
    // changes between runs; the header, and so the XID, stays the same, which is how replies to
    // any of the sends are matched.
    auto build = [&](const std::string &prlist) {
        rq.prlist = prlist;
        return build_srvrqst(hdr, rq);
    };
    auto handle = [&](const Message &m, in_addr) {
        switch (m.header.function) {
            case kSrvRply: {
                auto r = read_srvrply(m.body);
                // An ignored reply leaves its sender off the responder list, so that sender may
                // still answer a later resend. A valid reply with no URLs is accepted below: it
                // delivers nothing, but its sender is listed and the wait is extended.
                if (!r || r->error != kOk) {
                    return ReplyVerdict::kIgnored;
                }
                for (const auto &e : r->urls) {
                    // Stopping takes effect at once: the remaining URLs of this reply are dropped
                    // and no last call follows.
                    if (!deliver(e.url, e.lifetime)) {
                        return ReplyVerdict::kStop;
                    }
                }
                return ReplyVerdict::kAccepted;
            }
            case kSAAdvert: {
                auto r = read_saadvert(m.body);
                if (!r) {
                    return ReplyVerdict::kIgnored;
                }
                // The advert's own URL is delivered like a service URL. No lifetime is taken from
                // the advert, so the maximum is passed.
                return deliver(r->url, SLP_LIFETIME_MAXIMUM) ? ReplyVerdict::kAccepted
                                                             : ReplyVerdict::kStop;
            }
            case kDAAdvert: {
                auto r = read_daadvert(m.body);
                if (!r || r->error != kOk) {
                    return ReplyVerdict::kIgnored;
                }
                return deliver(r->url, SLP_LIFETIME_MAXIMUM) ? ReplyVerdict::kAccepted
                                                             : ReplyVerdict::kStop;
            }
            default:
                return ReplyVerdict::kIgnored;
        }
    };
    switch (multicast_request(*ifaces, xid, build, handle)) {
        case Outcome::kNetworkError:
            return SLP_NETWORK_ERROR;
        case Outcome::kStopped:
            return SLP_OK;
        case Outcome::kDone:
            // Marks the end of the results with a null URL. The return value is ignored because
            // nothing is left to stop.
            cb(&h, nullptr, 0, SLP_LAST_CALL, cookie);
            return SLP_OK;
    }
    return SLP_OK;
}

SLPError find_attributes(Handle &h, const char *url, const char *scopes, const char *tags,
                         SLPAttrCallback *cb, void *cookie) {
    if (url == nullptr || *url == '\0' || cb == nullptr) {
        return SLP_PARAMETER_BAD;
    }
    Busy busy(h);
    if (!busy.got()) {
        return SLP_HANDLE_IN_USE;
    }
    auto ifaces = request_interfaces(h);
    if (!ifaces) {
        // Here the callback hears of a network error before the function returns it, whereas
        // find_services only returns it. The same holds for the failed send below.
        cb(&h, nullptr, SLP_NETWORK_ERROR, cookie);
        return SLP_NETWORK_ERROR;
    }
    const uint16_t xid = next_xid();
    AttrRqst rq;
    rq.url = url;
    rq.scopes = or_default(scopes, kDefaultScopes);
    rq.tags = tags == nullptr ? "" : tags;
    const Header hdr = request_header(h, xid);

    auto build = [&](const std::string &prlist) {
        rq.prlist = prlist;
        return build_attrrqst(hdr, rq);
    };
    auto handle = [&](const Message &m, in_addr) {
        if (m.header.function != kAttrRply) {
            return ReplyVerdict::kIgnored;
        }
        auto r = read_attrrply(m.body);
        if (!r || r->error != kOk) {
            return ReplyVerdict::kIgnored;
        }
        // An empty attribute list skips the callback but is still accepted, so its sender is not
        // asked again. Answers are not compared: two responders with equal attributes cause two
        // calls.
        if (!r->attrs.empty() && cb(&h, r->attrs.c_str(), SLP_OK, cookie) == SLP_FALSE) {
            return ReplyVerdict::kStop;
        }
        return ReplyVerdict::kAccepted;
    };
    switch (multicast_request(*ifaces, xid, build, handle)) {
        case Outcome::kNetworkError:
            cb(&h, nullptr, SLP_NETWORK_ERROR, cookie);
            return SLP_NETWORK_ERROR;
        case Outcome::kStopped:
            return SLP_OK;
        case Outcome::kDone:
            cb(&h, nullptr, SLP_LAST_CALL, cookie);
            return SLP_OK;
    }
    return SLP_OK;
}

}  // namespace xcu::slp
