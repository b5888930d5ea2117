// The XCU's service agent: what it answers, and where RFC 2608 keeps it silent.
#include <gtest/gtest.h>

#include "agent.h"
#include "filter.h"
#include "match.h"
#include "slpwire/slp_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

// Serves both as the address in the configured URLs and as the agent's own address in `ask`, so a
// PRList naming it must silence the agent.
const std::string kAddr = "169.254.95.118";

xcu::testbed::slp_agent::AgentConfig config(const json &section = json::object()) {
    return xcu::testbed::slp_agent::parse_agent_config(section, kAddr);
}

// The fixed xid lets a test check that the reply echoes it. Requests are multicast unless a test
// passes flags of 0, and that choice decides whether a refusal shows up as silence or as an error
// code.
xcu::slp::Header header(uint16_t flags = xcu::slp::kRequestMcast, const std::string &lang = "en") {
    xcu::slp::Header h;
    h.xid = 0x4242;
    h.flags = flags;
    h.lang = lang;
    return h;
}

Bytes srvrqst(const std::string &type, uint16_t flags = xcu::slp::kRequestMcast,
              const std::string &prlist = "", const std::string &scopes = "DEFAULT",
              const std::string &lang = "en", const std::string &spi = "",
              const std::string &predicate = "") {
    // The braces follow the wire structure's field order, not this function's parameter order: the
    // predicate comes before the SPI here but after it above.
    return xcu::slp::build_srvrqst(header(flags, lang), {prlist, type, scopes, predicate, spi});
}

Bytes attrrqst(const std::string &url, uint16_t flags = xcu::slp::kRequestMcast,
               const std::string &tags = "", const std::string &scopes = "DEFAULT") {
    return xcu::slp::build_attrrqst(header(flags), {"", url, scopes, tags, ""});
}

// Drops the last byte without touching the header, so the stated length is one more than the bytes
// present. The agent can't read such a message and stays silent, even over unicast.
Bytes shortened(Bytes b) {
    b.pop_back();
    return b;
}

// One byte less of body, with the header's length still right.
Bytes body_cut(Bytes b) {
    b.pop_back();
    // Byte 4 is the lowest byte of the header's three-byte length. Setting it alone is enough only
    // while the message stays below 256 bytes, as the short requests here do.
    b.at(4) = uint8_t(b.size());
    return b;
}

// Passes no `AgentState`, so faults that count earlier transmissions have no effect through this
// helper. `mcast_dst` describes the destination address and is independent of the multicast flag
// inside the request.
xcu::testbed::slp_agent::Answer ask(const xcu::testbed::slp_agent::AgentConfig &c,
                                    const Bytes &request, bool mcast_dst = false) {
    xcu::testbed::slp_agent::Received in;
    in.datagram = request;
    in.multicast = mcast_dst;
    in.own_addrs = {kAddr};
    return xcu::testbed::slp_agent::answer(c, in);
}

// A reply read back, holding its own copy of the body.
struct Reply {
    xcu::slp::Header header;
    Bytes body;
};

// Gives nullopt both for silence and for a reply that can't be read. Tests that expect silence
// therefore look at `Answer::reply` directly, since a broken reply would pass for silence here.
std::optional<Reply> reply_of(const xcu::testbed::slp_agent::Answer &a) {
    if (!a.reply) {
        return std::nullopt;
    }
    auto m = xcu::slp::read_message(*a.reply);
    if (!m) {
        return std::nullopt;
    }
    return Reply{m->header, Bytes(m->body.begin(), m->body.end())};
}

TEST(ServiceAgent, AnswersItsTypeWithItsUrlEchoingXidAndLanguage) {
    auto c = config();
    // The four spellings cover a type without the "service:" prefix, the full type, the abstract
    // type without its concrete part, and a different letter case. All must lead to the same URL.
    for (const char *type :
         {"management-hardware.ZAV:xcu", "service:management-hardware.ZAV:xcu",
          "service:management-hardware.ZAV", "SERVICE:Management-Hardware.zav:XCU"}) {
        auto m = reply_of(ask(c, srvrqst(type)));
        ASSERT_TRUE(m) << type;
        EXPECT_EQ(m->header.function, xcu::slp::kSrvRply);
        EXPECT_EQ(m->header.xid, 0x4242);
        EXPECT_EQ(m->header.lang, "en");
        EXPECT_EQ(m->header.flags, 0) << "a reply is never flagged multicast";
        auto r = xcu::slp::read_srvrply(m->body);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->urls.size(), 1u);
        EXPECT_EQ(r->urls[0].url, "service:management-hardware.ZAV:xcu://169.254.95.118");
        EXPECT_EQ(r->urls[0].lifetime, 10800);
    }
}

TEST(ServiceAgent, StaysSilentToMulticastWhereItHasNothingToSay) {
    auto c = config();
    struct Case {
        const char *what;
        Bytes request;
    };
    // Over multicast a refusal must not produce an error reply, so each row expects silence
    // whatever its reason. Several of these requests come back in the unicast test below, where
    // the same reason gives an error code.
    const std::vector<Case> cases = {
        {"other concrete type", srvrqst("management-hardware.ZAV:xcu2")},
        {"other naming authority", srvrqst("service:management-hardware")},
        {"own address in the PRList",
         srvrqst("management-hardware.ZAV:xcu", xcu::slp::kRequestMcast,
                 "169.254.95.120,169.254.95.118")},
        {"no common scope",
         srvrqst("management-hardware.ZAV:xcu", xcu::slp::kRequestMcast, "", "OTHER")},
        {"other language",
         srvrqst("management-hardware.ZAV:xcu", xcu::slp::kRequestMcast, "", "DEFAULT", "de")},
        {"SPI", srvrqst("management-hardware.ZAV:xcu", xcu::slp::kRequestMcast, "", "DEFAULT", "en",
                        "spi")},
        {"directory agent discovery", srvrqst("service:directory-agent")},
        {"attributes of another URL",
         attrrqst("service:management-hardware.ZAV:xcu://169.254.95.119")},
        {"no selected attribute", attrrqst("service:management-hardware.ZAV:xcu://169.254.95.118",
                                           xcu::slp::kRequestMcast, "usb-ip-address")},
        {"a reply", xcu::slp::build_srvrply(header(0), {0, {{1, "service:x://1.2.3.4"}}})},
        {"a malformed request", shortened(srvrqst("management-hardware.ZAV:xcu"))},
        {"no service type", srvrqst("")},
    };
    for (const auto &k : cases) {
        EXPECT_FALSE(ask(c, k.request).reply) << k.what;
    }
    // The multicast destination counts even without the request's flag.
    EXPECT_FALSE(ask(c, srvrqst("management-hardware.ZAV:xcu2", 0), true).reply);
}

TEST(ServiceAgent, AnswersUnicastWithTheRfcErrors) {
    auto c = config();
    struct Case {
        const char *what;
        Bytes request;
        // A function of 0 marks a row where no reply may come, even over unicast; `error` is then
        // not looked at.
        uint8_t function;
        uint16_t error;
    };
    // The two cut requests differ in their header. With the length corrected the agent can still
    // read the header and answers with a parse error; with the length wrong it has nothing to
    // answer to. The last row sends a service reply, which gets no answer either.
    const std::vector<Case> cases = {
        {"scope", srvrqst("management-hardware.ZAV:xcu", 0, "", "OTHER"), xcu::slp::kSrvRply,
         xcu::slp::kScopeNotSupported},
        {"language", srvrqst("management-hardware.ZAV:xcu", 0, "", "DEFAULT", "de"),
         xcu::slp::kSrvRply, xcu::slp::kLanguageNotSupported},
        {"SPI", srvrqst("management-hardware.ZAV:xcu", 0, "", "DEFAULT", "en", "x"),
         xcu::slp::kSrvRply, xcu::slp::kAuthenticationUnknown},
        {"attribute scope", attrrqst(c.url, 0, "", "OTHER"), xcu::slp::kAttrRply,
         xcu::slp::kScopeNotSupported},
        {"no service type", srvrqst("", 0), xcu::slp::kSrvRply, xcu::slp::kParseError},
        {"body cut short", body_cut(srvrqst("management-hardware.ZAV:xcu", 0)), xcu::slp::kSrvRply,
         xcu::slp::kParseError},
        {"header cut short", shortened(srvrqst("management-hardware.ZAV:xcu", 0)), 0, 0},
        {"registration", xcu::slp::build_srvrply(header(0), {}), 0, 0},
    };
    for (const auto &k : cases) {
        auto a = ask(c, k.request);
        if (k.function == 0) {
            EXPECT_FALSE(a.reply) << k.what;
            continue;
        }
        auto m = reply_of(a);
        ASSERT_TRUE(m) << k.what;
        EXPECT_EQ(m->header.function, k.function) << k.what;
        ASSERT_GE(m->body.size(), 2u);
        // A reply body starts with a 16-bit error code, high byte first: bytes 0x01 and 0x02 would
        // give 0x0102. The shift binds tighter than the `|`, so no parentheses are needed.
        EXPECT_EQ(m->body[0] << 8 | m->body[1], k.error) << k.what;
    }
    // No match over unicast: an empty reply, never silence (RFC 2608 section 8.2).
    auto m = reply_of(ask(c, srvrqst("management-hardware.ZAV:xcu2", 0)));
    ASSERT_TRUE(m);
    auto r = xcu::slp::read_srvrply(m->body);
    ASSERT_TRUE(r);
    // An empty list with error 0 tells the sender that the request was understood and nothing
    // matched, which differs from the error replies above.
    EXPECT_EQ(r->error, 0);
    EXPECT_TRUE(r->urls.empty());
}

TEST(ServiceAgent, AttributesFollowGenerationOrderAndTags) {
    struct Case {
        json section;
        const char *tags;
        std::string want;
    };
    // The rows go from defaults to overrides to tag selection. A null port drops its attribute,
    // and generation 2 changes both names and value format. A tag may hold `*`, ignores letter
    // case, and is harmless if it matches nothing. In the last row the tags ask for x-flag before
    // a, but the result keeps the list's own order. There the `\29` stands for a closing
    // parenthesis inside the value, so it doesn't end the attribute early.
    const std::vector<Case> cases = {
        {json::object(), "", "(cimxml-port-https=5989),(cimxml-port-http=5988)"},
        {{{"order", "http_first"}}, "", "(cimxml-port-http=5988),(cimxml-port-https=5989)"},
        {{{"https_port", nullptr}}, "", "(cimxml-port-http=5988)"},
        {{{"generation", 2}, {"http_port", 15988}},
         "",
         "(cimxml-https=https:5989:/cimom),(cimxml-http=http:15988:/cimom)"},
        {json::object(), "cimxml-port-http", "(cimxml-port-http=5988)"},
        {json::object(), "CIMXML-*-https, nothing", "(cimxml-port-https=5989)"},
        {{{"attributes", "(a=1,2),x-flag,(b=(\\29)"}}, "x-flag,a", "(a=1,2),x-flag"},
    };
    for (const auto &k : cases) {
        auto c = config(k.section);
        // The request uses the URL of the same configuration, because generation 2 has a different
        // URL and would not answer to the default one.
        auto m = reply_of(ask(c, attrrqst(c.url, xcu::slp::kRequestMcast, k.tags)));
        ASSERT_TRUE(m) << k.section.dump();
        auto r = xcu::slp::read_attrrply(m->body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->attrs, k.want) << k.section.dump() << " tags " << k.tags;
    }
    // By service type instead of URL.
    auto c = config();
    // The type must match as it does for a service request: xcu is answered, xcu2 is not.
    EXPECT_TRUE(ask(c, attrrqst("service:management-hardware.ZAV:xcu")).reply);
    EXPECT_FALSE(ask(c, attrrqst("service:management-hardware.ZAV:xcu2")).reply);
}

TEST(ServiceAgent, SecondGenerationAdvertisesItsOwnType) {
    auto c = config({{"generation", 2}});
    EXPECT_EQ(c.url, "service:management-hardware.ZAV:xcu2://169.254.95.118");
    // The concrete part has to match exactly, so a request for the first generation's type finds
    // nothing here although one name begins with the other.
    EXPECT_FALSE(ask(c, srvrqst("management-hardware.ZAV:xcu")).reply);
    EXPECT_TRUE(ask(c, srvrqst("management-hardware.ZAV:xcu2")).reply);
}

TEST(ServiceAgent, FaultsSilenceOrBreakTheReplies) {
    auto silent = config({{"faults", {{"no_answer", true}}}});
    EXPECT_FALSE(ask(silent, srvrqst("management-hardware.ZAV:xcu")).reply);
    EXPECT_FALSE(ask(silent, attrrqst(silent.url)).reply);

    // Each kind must still send something; the damage has to show up when the reply is parsed.
    for (const char *kind : {"overrun", "truncated", "trailing"}) {
        auto c = config({{"faults", {{"malformed", true}, {"malformed_kind", kind}}}});
        auto srv = ask(c, srvrqst("management-hardware.ZAV:xcu"));
        ASSERT_TRUE(srv.reply) << kind;
        auto m = xcu::slp::read_message(*srv.reply);
        // The damage may break the message frame or just the body, depending on the kind. The
        // condition accepts both, and the short-circuit keeps `m->body` from being read when there
        // is no message.
        EXPECT_FALSE(m && xcu::slp::read_srvrply(m->body)) << kind;
        auto attr = ask(c, attrrqst(c.url));
        ASSERT_TRUE(attr.reply) << kind;
        m = xcu::slp::read_message(*attr.reply);
        EXPECT_FALSE(m && xcu::slp::read_attrrply(m->body)) << kind;
    }
}

TEST(ServiceAgent, IgnoresFirstTransmissionsPerSenderAndXid) {
    auto c = config({{"faults", {{"ignore_first", 1}}}});
    // The state carries the count of transmissions from one call to the next, so the same object
    // must be passed to all calls that belong together.
    xcu::testbed::slp_agent::AgentState state;
    xcu::testbed::slp_agent::Received in;
    const Bytes rq = srvrqst("management-hardware.ZAV:xcu");
    in.datagram = rq;
    in.own_addrs = {kAddr};
    in.sender = "169.254.95.120";
    EXPECT_FALSE(xcu::testbed::slp_agent::answer(c, in, &state).reply);
    EXPECT_TRUE(xcu::testbed::slp_agent::answer(c, in, &state).reply);
    // The datagram and its xid are unchanged and only the sender is new, yet the count starts
    // again: the first transmission from this address is ignored like the first from the other
    // one.
    in.sender = "169.254.95.121";
    EXPECT_FALSE(xcu::testbed::slp_agent::answer(c, in, &state).reply);
    EXPECT_TRUE(xcu::testbed::slp_agent::answer(c, in).reply)
        << "without state every transmission is answered";
}

TEST(ServiceAgent, AnswersServiceAgentAndServiceTypeDiscovery) {
    auto c = config();
    // The request carries an empty scope list and is still answered. In the service type tests a
    // scope list without a common scope leads to silence or an error.
    auto m = reply_of(ask(c, srvrqst("service:service-agent", xcu::slp::kRequestMcast, "", "")));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.function, xcu::slp::kSAAdvert);
    auto sa = xcu::slp::read_saadvert(m->body);
    ASSERT_TRUE(sa);
    EXPECT_EQ(sa->url, "service:service-agent://169.254.95.118");
    EXPECT_EQ(sa->scopes, "DEFAULT");

    // This request is written out by hand instead of through a build helper, with the length left
    // at 0 until the array is complete.
    Bytes types = {0x02, 0x09, 0, 0, 0,   0x20, 0,   0, 0, 0,   0x42, 0x42, 0,   2,   'e', 'n',
                   0,    0,    0, 3, 'Z', 'A',  'V', 0, 7, 'D', 'E',  'F',  'A', 'U', 'L', 'T'};
    // The length goes into its lowest byte alone. The array has 32 bytes, so the value is 32; a
    // request of 256 bytes or more would need the next byte too.
    types[4] = uint8_t(types.size());
    m = reply_of(ask(c, types));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.function, xcu::slp::kSrvTypeRply);
    // The first four bytes of the body are the error code and the length of the list, two bytes
    // each. What follows is the list itself, here a single type.
    std::string list(m->body.begin() + 4, m->body.end());
    EXPECT_EQ(list, "service:management-hardware.ZAV:xcu");
}

TEST(ServiceAgent, OversizedAttributeListsAreCutToWholeAttributesAndFlagged) {
    // Builds "(attribute-0=value),(attribute-1=value)" and so on up to 199. That makes 4090
    // characters of attributes and 199 commas, 4289 in all. The test needs this to exceed `kMtu`.
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many +=
            (many.empty() ? "" : ",") + std::string("(attribute-") + std::to_string(i) + "=value)";
    }
    // The configured list takes the place of the generated port attributes; the comparison with
    // `many` at the end would fail if these were still added.
    auto c = config({{"attributes", many}});
    auto a = ask(c, attrrqst(c.url));
    ASSERT_TRUE(a.reply);
    EXPECT_LE(a.reply->size(), xcu::slp::kMtu);
    auto m = xcu::slp::read_message(*a.reply);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->header.flags & xcu::slp::kOverflow);
    auto r = xcu::slp::read_attrrply(m->body);
    ASSERT_TRUE(r);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // shortened list is a prefix of the full one.
    EXPECT_EQ(many.rfind(r->attrs, 0), 0u);
    // Together with the prefix check this rules out a cut inside an attribute or just after a
    // comma.
    EXPECT_EQ(r->attrs.back(), ')');

    // Over TCP the whole list goes.
    xcu::testbed::slp_agent::Received in;
    const Bytes rq = attrrqst(c.url, 0);
    in.datagram = rq;
    in.stream = true;
    auto whole = reply_of(xcu::testbed::slp_agent::answer(c, in));
    ASSERT_TRUE(whole);
    // No flag may be set, the overflow flag included, because nothing was cut from this reply.
    EXPECT_EQ(whole->header.flags, 0);
    auto w = xcu::slp::read_attrrply(whole->body);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->attrs, many);
}

// The exception comes from parsing the configuration, so a bad scenario fails before any request
// is answered. A port may be null, which leaves it out as shown above, but `true` is not taken as
// a number.
TEST(ServiceAgent, ScenarioFieldsOfTheWrongKindAreNamed) {
    EXPECT_THROW(config({{"generation", 3}}), std::runtime_error);
    EXPECT_THROW(config({{"order", "sideways"}}), std::runtime_error);
    EXPECT_THROW(config({{"faults", {{"malformed", {"srvrqst"}}}}}), std::runtime_error);
    EXPECT_THROW(config({{"https_port", true}}), std::runtime_error);
}

// The requested tag may be longer than the registered one, but only at a hyphen: "en-US" falls
// back to "en", while "eng" does not. Letter case is ignored, and an empty request matches no
// language.
TEST(LanguageTag, ADialectFindsItsLanguageButNotTheReverse) {
    const struct {
        const char *requested;
        const char *registered;
        bool matches;
    } cases[] = {
        {"en", "en", true},        {"en-US", "en", true},      {"EN-us", "En", true},
        {"en-US", "en-US", true},  {"en-US-x", "en-US", true}, {"en", "en-US", false},
        {"en-US", "en-GB", false}, {"eng", "en", false},       {"de", "en", false},
        {"", "en", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xcu::testbed::slp_agent::language_matches(c.requested, c.registered), c.matches)
            << c.requested << " for " << c.registered;
    }
    // Both requests of the agent answer a dialect, echoing its tag.
    auto agent = config();
    // Both requests are unicast, so a language refusal would come back as an error code in the
    // body and not as silence.
    const std::vector<Bytes> requests = {
        srvrqst("management-hardware.ZAV:xcu", 0, "", "DEFAULT", "en-US"),
        xcu::slp::build_attrrqst(header(0, "en-US"), {"", agent.url, "DEFAULT", "", ""})};
    for (const Bytes &request : requests) {
        auto m = reply_of(ask(agent, request));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->header.lang, "en-US");
        ASSERT_GE(m->body.size(), 4u);
        EXPECT_EQ(m->body[0] << 8 | m->body[1], xcu::slp::kOk);
        // Bytes 2 and 3 hold the number of URLs in a service reply and the length of the list in
        // an attribute reply. Both sit in the same place, so one check for a non-zero value covers
        // both.
        EXPECT_NE(m->body[2] << 8 | m->body[3], 0) << "a URL or an attribute list";
    }
}

TEST(ServiceTypeMatch, FollowsTheAbstractAndConcreteRules) {
    // A request without a concrete part matches any concrete type of that abstract type, and the
    // "service:" prefix may be missing on one side. The ZA case below shows that the naming
    // authority is compared whole, not as a prefix.
    EXPECT_TRUE(xcu::testbed::slp_agent::service_type_matches(
        "management-hardware.ZAV", "service:management-hardware.ZAV:xcu"));
    EXPECT_FALSE(xcu::testbed::slp_agent::service_type_matches("management-hardware.ZAV:xcu",
                                                               "management-hardware.ZAV:xcu2"));
    EXPECT_FALSE(xcu::testbed::slp_agent::service_type_matches("management-hardware.ZA",
                                                               "management-hardware.ZAV:xcu"));
    EXPECT_FALSE(xcu::testbed::slp_agent::service_type_matches("", "management-hardware.ZAV:xcu"));
    // Spaces around a scope and its letter case don't matter. An empty list shares no scope with
    // another.
    EXPECT_TRUE(xcu::testbed::slp_agent::scopes_intersect("a, DEFAULT", "default"));
    EXPECT_FALSE(xcu::testbed::slp_agent::scopes_intersect("", "DEFAULT"));
}

}  // namespace

namespace {

TEST(SearchFilter, SelectsByTheRegisteredAttributes) {
    // The list mixes single values, a value list in `ports` and the bare keyword `secure`, so that
    // the filters below meet all three forms.
    const std::string attrs =
        "(cimxml-port-https=5989),(cimxml-port-http=5988),(name=Node Zero),(ports=1,2),secure";
    struct Case {
        const char *filter;
        // Three outcomes: true and false are verdicts of a well-formed filter, nullopt means that
        // the filter itself could not be accepted.
        std::optional<bool> want;
    };
    // One matching value is enough for an attribute with several, as `(ports=2)` shows, and `=*`
    // asks merely for presence, which a bare keyword satisfies. Runs of spaces in a value count as
    // one. Text after the closing parenthesis, an empty `&` and very deep nesting make a filter
    // invalid instead of false.
    const std::vector<Case> cases = {
        {"(cimxml-port-https=5989)", true},
        {"(CIMXML-PORT-HTTPS=5989)", true},
        {"(cimxml-port-https=5988)", false},
        {"(cimxml-port-https>=5000)", true},
        {"(cimxml-port-http<=5000)", false},
        {"(name=node   zero)", true},
        {"(name~=NODE ZERO)", true},
        {"(name=node*)", true},
        {"(name=*zero)", true},
        {"(name=*x*)", false},
        {"(ports=2)", true},
        {"(secure=*)", true},
        {"(missing=*)", false},
        {"(&(cimxml-port-https=5989)(!(cimxml-port-http=1)))", true},
        {"(|(a=1)(b=2))", false},
        {"(|(a=1)(ports=1))", true},
        {"", std::nullopt},
        {"cimxml-port-https=5989", std::nullopt},
        {"(cimxml-port-https=5989", std::nullopt},
        {"(&)", std::nullopt},
        {"(=5989)", std::nullopt},
        {"(a=1))", std::nullopt},
        {"((((((((((((((((((((((((((((((((((((((a=1))))))))))))))))))))))))))))))))))))))",
         std::nullopt},
    };
    for (const auto &k : cases) {
        // Comparing optionals keeps a rejected filter apart from one that doesn't match: nullopt
        // equals nullopt but never false.
        EXPECT_EQ(xcu::testbed::slp_agent::filter_matches(k.filter, attrs), k.want) << k.filter;
    }
}

TEST(ServiceAgent, SearchFiltersSelectOrSilence) {
    auto c = config();
    auto hit = ask(c, srvrqst("management-hardware.ZAV:xcu", xcu::slp::kRequestMcast, "", "DEFAULT",
                              "en", "", "(cimxml-port-https=5989)"));
    EXPECT_TRUE(hit.reply);
    // The type and scope are the same as in the request above, so the silence comes from the
    // filter alone.
    EXPECT_FALSE(ask(c, srvrqst("management-hardware.ZAV:xcu", xcu::slp::kRequestMcast, "",
                                "DEFAULT", "en", "", "(cimxml-port-https=1)"))
                     .reply);
    // Sent as unicast, since a malformed filter can be told from a mere mismatch only where the
    // agent reports errors. A mismatch would not carry the parse error checked here.
    auto bad = reply_of(
        ask(c, srvrqst("management-hardware.ZAV:xcu", 0, "", "DEFAULT", "en", "", "(oops")));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->body[0] << 8 | bad->body[1], xcu::slp::kParseError);
}

}  // namespace
