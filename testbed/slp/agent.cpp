/*
 * Decides what the service agent sends back for one received SLP message, or that it stays silent,
 * with a log note saying why. answer calls answer_once, which parses the message, drops
 * non-requests and passes the body to the handler for its function. The handlers test the
 * previous-responder list before scope and content, then build a reply; SrvRply and AttrRply are
 * also cut to the transport's limit and can be broken on purpose. A refusal usually means silence
 * for multicast and an error or empty reply for unicast. The only state kept between messages is
 * the caller's AgentState, used to hold back early transmissions.
 */
#include "agent.h"

#include "filter.h"
#include "match.h"
#include "slpwire/slp_wire.h"

namespace xcu::testbed::slp_agent {
namespace {

using xcu::slp::Header;

// The missing reply is what marks a drop; answer returns such a result at once, without counting
// the transmission.
Answer silent(std::string why) { return Answer{std::nullopt, "dropped: " + why}; }

// Errors go only to unicast requests; a multicast request that would get one
// is dropped (RFC 2608 section 7).
Answer error_or_silent(const Header &h, bool multicast, uint16_t error, std::string why) {
    if (multicast) {
        return silent(why);
    }
    return Answer{xcu::slp::build_error_reply(h, error),
                  "error " + std::to_string(error) + ": " + why};
}

bool in_prlist(const std::string &prlist, const std::vector<std::string> &own) {
    for (const auto &a : own) {
        if (xcu::slp::prlist_contains(prlist, a)) {
            return true;
        }
    }
    return false;
}

// Copies only the XID, by which the requester pairs reply and request, and the language tag. The
// request's flags stay behind, so its multicast bit is not echoed.
Header reply_header(const Header &request) {
    Header h;
    h.xid = request.xid;
    h.lang = request.lang;
    return h;
}

// The body starts after the fixed header and the language tag, whose big-endian length sits in
// bytes 12 and 13; for "en" that is kHeaderFixed + 2. The message must hold at least 14 bytes.
size_t body_offset(const std::vector<uint8_t> &msg) {
    return xcu::slp::kHeaderFixed + size_t(msg[12] << 8 | msg[13]);
}

// Writes big-endian and keeps only the low 16 bits of v. The caller must make sure that at + 1
// lies inside the message.
void set16(std::vector<uint8_t> &msg, size_t at, size_t v) {
    msg[at] = uint8_t(v >> 8);
    msg[at + 1] = uint8_t(v);
}

// Breaks a built reply the way the scenario asks.
void malform(std::vector<uint8_t> &msg, Malformation how) {
    switch (how) {
        case Malformation::kOverrun: {
            // The length to corrupt sits behind different fields: in a SrvRply the error code (2),
            // entry count (2), reserved byte (1) and lifetime (2) make 7; in an AttrRply the error
            // code alone makes 2.
            size_t at = body_offset(msg) + (msg[1] == xcu::slp::kSrvRply ? 7 : 2);
            // A SrvRply without URL entries ends before this offset, so it goes out as built.
            // Otherwise the message size is added to the length: 20 in a 60-byte message becomes
            // 80.
            if (at + 2 <= msg.size()) {
                set16(msg, at, size_t(msg[at] << 8 | msg[at + 1]) + msg.size());
            }
            break;
        }
        case Malformation::kTruncated:
            // The length in the header keeps its old value here and in the trailing case, which is
            // what makes it disagree with the datagram.
            msg.pop_back();
            break;
        case Malformation::kTrailing:
            msg.push_back(0);
            break;
    }
}

// Over a stream the bound is the largest value of SLP's 24-bit length field, 16777215.
size_t reply_limit(const Received &in) { return in.stream ? 0xFFFFFF : xcu::slp::kMtu; }

// A reply larger than a datagram keeps only what fits, flagged OVERFLOW
// (RFC 2608 section 7.2 of UDP replies): whole URL entries, whole attributes.
std::vector<uint8_t> attr_reply(const Header &request, std::string attrs, size_t limit) {
    Header h = reply_header(request);
    auto msg = xcu::slp::build_attrrply(h, xcu::slp::AttrRply{xcu::slp::kOk, attrs});
    // Each pass drops the last attribute and rebuilds, so the front of the list survives:
    // "(a=1),(b=2),(c=3)" is retried as "(a=1),(b=2)". An empty message is handled like one that
    // is too large.
    while (msg.size() > limit || msg.empty()) {
        auto items = attribute_items(attrs);
        items.pop_back();
        attrs.clear();
        for (const auto &i : items) {
            attrs += (attrs.empty() ? "" : ",") + i;
        }
        h.flags = xcu::slp::kOverflow;
        msg = xcu::slp::build_attrrply(h, xcu::slp::AttrRply{xcu::slp::kOk, attrs});
    }
    return msg;
}

std::vector<uint8_t> srv_reply(const Header &request, const AgentConfig &c, size_t limit) {
    Header h = reply_header(request);
    auto msg = xcu::slp::build_srvrply(h, xcu::slp::SrvRply{xcu::slp::kOk, {{c.lifetime, c.url}}});
    // With a single URL entry, shortening means sending none; OVERFLOW tells the client that the
    // empty list is not the full answer.
    if (msg.size() > limit || msg.empty()) {
        h.flags = xcu::slp::kOverflow;
        msg = xcu::slp::build_srvrply(h, xcu::slp::SrvRply{xcu::slp::kOk, {}});
    }
    return msg;
}

Answer srvrqst(const AgentConfig &c, const Received &in, const Header &h,
               std::span<const uint8_t> body) {
    auto rq = xcu::slp::read_srvrqst(body);
    if (!rq) {
        return error_or_silent(h, in.multicast, xcu::slp::kParseError, "malformed SrvRqst");
    }
    std::string what = "SrvRqst \"" + rq->service_type + "\" prlist \"" + rq->prlist + "\": ";
    // Tested before any error can be raised: a requester that lists this agent already has its
    // answer, so even a unicast request gets nothing more.
    if (in_prlist(rq->prlist, in.own_addrs)) {
        return silent(what + "own address in the previous-responder list");
    }
    if (rq->service_type.empty()) {
        // The service type is required (RFC 2608 section 8.1).
        return error_or_silent(h, in.multicast, xcu::slp::kParseError, what + "no service type");
    }
    // Requests for the agent itself are settled ahead of the general scope check because an empty
    // scope list is accepted here. They also return before the SPI, language, filter and no_answer
    // checks, so none of those affects an SAAdvert.
    if (service_type_matches(rq->service_type, "service:service-agent")) {
        if (!rq->scopes.empty() && !scopes_intersect(rq->scopes, c.scopes)) {
            return error_or_silent(h, in.multicast, xcu::slp::kScopeNotSupported,
                                   what + "no common scope");
        }
        std::string url =
            "service:service-agent://" + (in.own_addrs.empty() ? "" : in.own_addrs.front());
        return Answer{
            xcu::slp::build_saadvert(reply_header(h), xcu::slp::SAAdvert{url, c.scopes, ""}),
            what + "SAAdvert"};
    }
    if (!scopes_intersect(rq->scopes, c.scopes)) {
        return error_or_silent(h, in.multicast, xcu::slp::kScopeNotSupported,
                               what + "no common scope");
    }
    if (!rq->spi.empty()) {
        return error_or_silent(h, in.multicast, xcu::slp::kAuthenticationUnknown,
                               what + "SPI asked for");
    }
    // Asking for another type is not an error. Since this precedes the language test, a unicast
    // request for another type in another language gets the empty reply, not a language error.
    if (!service_type_matches(rq->service_type, c.service_type)) {
        return in.multicast ? silent(what + "other service type")
                            : Answer{xcu::slp::build_srvrply(reply_header(h), {}),
                                     what + "no match, empty reply"};
    }
    if (!language_matches(h.lang, c.lang)) {
        return error_or_silent(h, in.multicast, xcu::slp::kLanguageNotSupported,
                               what + "other language");
    }
    if (!rq->predicate.empty()) {
        // Three outcomes: no value for a filter that cannot be parsed, false for one that does not
        // select these attributes, true to carry on.
        auto selected = filter_matches(rq->predicate, c.attributes);
        if (!selected) {
            return error_or_silent(h, in.multicast, xcu::slp::kParseError,
                                   what + "malformed search filter");
        }
        if (!*selected) {
            return in.multicast ? silent(what + "filter does not match")
                                : Answer{xcu::slp::build_srvrply(reply_header(h), {}),
                                         what + "filter, empty reply"};
        }
    }
    // Placed after the checks so that the fault withholds only a positive answer; errors and empty
    // replies still go out.
    if (c.no_answer.count(xcu::slp::kSrvRqst) != 0) {
        return silent(what + "fault: no answer");
    }
    auto reply = srv_reply(h, c, reply_limit(in));
    // Keyed by the reply's function code, whereas no_answer is keyed by the request's.
    if (c.malformed.count(xcu::slp::kSrvRply) != 0) {
        malform(reply, c.malformation);
        return Answer{reply, what + "fault: malformed SrvRply"};
    }
    return Answer{reply, what + "SrvRply"};
}

Answer attrrqst(const AgentConfig &c, const Received &in, const Header &h,
                std::span<const uint8_t> body) {
    auto rq = xcu::slp::read_attrrqst(body);
    if (!rq) {
        return error_or_silent(h, in.multicast, xcu::slp::kParseError, "malformed AttrRqst");
    }
    std::string what = "AttrRqst \"" + rq->url + "\" prlist \"" + rq->prlist + "\": ";
    if (in_prlist(rq->prlist, in.own_addrs)) {
        return silent(what + "own address in the previous-responder list");
    }
    if (!scopes_intersect(rq->scopes, c.scopes)) {
        return error_or_silent(h, in.multicast, xcu::slp::kScopeNotSupported,
                               what + "no common scope");
    }
    if (!rq->spi.empty()) {
        return error_or_silent(h, in.multicast, xcu::slp::kAuthenticationUnknown,
                               what + "SPI asked for");
    }
    // An AttrRqst may name one URL or a whole service type, and "://" tells them apart. A URL must
    // equal the advertised one exactly, including case.
    bool is_url = rq->url.find("://") != std::string::npos;
    bool match = is_url ? rq->url == c.url : service_type_matches(rq->url, c.service_type);
    if (!match) {
        return in.multicast
                   ? silent(what + "other service")
                   : Answer{attr_reply(h, "", reply_limit(in)), what + "no match, empty reply"};
    }
    if (!language_matches(h.lang, c.lang)) {
        return error_or_silent(h, in.multicast, xcu::slp::kLanguageNotSupported,
                               what + "other language");
    }
    std::string attrs = select_attributes(c.attributes, rq->tags);
    // A unicast request whose tags select nothing goes on towards an AttrRply with an empty list.
    if (attrs.empty() && in.multicast) {
        return silent(what + "no attributes");
    }
    if (c.no_answer.count(xcu::slp::kAttrRqst) != 0) {
        return silent(what + "fault: no answer");
    }
    auto reply = attr_reply(h, attrs, reply_limit(in));
    if (c.malformed.count(xcu::slp::kAttrRply) != 0) {
        malform(reply, c.malformation);
        return Answer{reply, what + "fault: malformed AttrRply"};
    }
    return Answer{reply, what + "AttrRply"};
}

// The naming authority of a service type: the text after the last '.' of its
// abstract part; empty for IANA.
std::string naming_authority(std::string_view type) {
    // "service:management-hardware.ZAV:xcu" loses its prefix, is cut at the next colon to
    // "management-hardware.ZAV" and yields "ZAV". With the prefix left on, the cut would leave
    // just "service".
    if (type.substr(0, 8) == "service:") {
        type.remove_prefix(8);
    }
    type = type.substr(0, type.find(':'));
    size_t dot = type.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(type.substr(dot + 1));
}

Answer srvtyperqst(const AgentConfig &c, const Received &in, const Header &h,
                   std::span<const uint8_t> body) {
    auto rq = xcu::slp::read_srvtyperqst(body);
    if (!rq) {
        return error_or_silent(h, in.multicast, xcu::slp::kParseError, "malformed SrvTypeRqst");
    }
    std::string what = "SrvTypeRqst prlist \"" + rq->prlist + "\": ";
    if (in_prlist(rq->prlist, in.own_addrs)) {
        return silent(what + "own address in the previous-responder list");
    }
    if (!scopes_intersect(rq->scopes, c.scopes)) {
        return error_or_silent(h, in.multicast, xcu::slp::kScopeNotSupported,
                               what + "no common scope");
    }
    bool match =
        rq->all_authorities || same_text(rq->naming_authority, naming_authority(c.service_type));
    // A type without "://" is kept whole, since find then returns npos.
    std::string type = c.service_type.substr(0, c.service_type.find("://"));
    if (!match || c.no_answer.count(xcu::slp::kSrvTypeRqst) != 0) {
        return in.multicast ? silent(what + "nothing to list")
                            : Answer{xcu::slp::build_srvtyperply(reply_header(h), 0, ""),
                                     what + "empty reply"};
    }
    return Answer{xcu::slp::build_srvtyperply(reply_header(h), 0, type), what + "SrvTypeRply"};
}

Answer answer_once(const AgentConfig &c, const Received &in) {
    auto msg = xcu::slp::read_message(in.datagram);
    if (!msg) {
        return silent("malformed message");
    }
    const Header &h = msg->header;
    bool multicast = in.multicast || (h.flags & xcu::slp::kRequestMcast) != 0;
    // The handlers look only at in.multicast, so the combined value goes into a copy. Passing in
    // itself would send errors to a request that is marked multicast by its header flag alone.
    Received rin = in;
    rin.multicast = multicast;
    bool request = h.function == xcu::slp::kSrvRqst || h.function == xcu::slp::kAttrRqst ||
                   h.function == xcu::slp::kSrvTypeRqst || h.function == xcu::slp::kSrvReg ||
                   h.function == xcu::slp::kSrvDeReg;
    // Comes before the extension check, so a reply or advert is not answered with an error even if
    // it carries a mandatory extension.
    if (!request) {
        return silent("not a request (function " + std::to_string(h.function) + ")");
    }
    if (h.mandatory_extension) {
        return error_or_silent(h, multicast, xcu::slp::kOptionNotUnderstood, "mandatory extension");
    }
    switch (h.function) {
        case xcu::slp::kSrvRqst:
            return srvrqst(c, rin, h, msg->body);
        case xcu::slp::kAttrRqst:
            return attrrqst(c, rin, h, msg->body);
        case xcu::slp::kSrvTypeRqst:
            return srvtyperqst(c, rin, h, msg->body);
        // Only SrvReg and SrvDeReg get this far.
        default:
            return error_or_silent(h, multicast, xcu::slp::kMsgNotSupported,
                                   "registration to a service agent");
    }
}

}  // namespace

Answer answer(const AgentConfig &c, const Received &in, AgentState *state) {
    Answer a = answer_once(c, in);
    // A request that gets no reply anyway is not counted, so it does not use up one of the ignored
    // transmissions.
    if (!a.reply || state == nullptr || c.ignore_first <= 0) {
        return a;
    }
    auto msg = xcu::slp::read_message(in.datagram);
    // A new key starts at 0, so the first transmission yields 1; with ignore_first 2, the first
    // two are swallowed and the third is answered. A retransmission has to keep its XID, as a new
    // one starts a new count. A reply exists only if the message parsed, so the fallback XID 0 is
    // just a formality.
    int seen = ++state->transmissions[{in.sender, msg ? msg->header.xid : uint16_t(0)}];
    if (seen <= c.ignore_first) {
        return silent("fault: transmission " + std::to_string(seen) + " ignored; " + a.note);
    }
    return a;
}

}  // namespace xcu::testbed::slp_agent
