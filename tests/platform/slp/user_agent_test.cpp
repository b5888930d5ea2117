// The user agent against the simulated XCUs of slp_user_agent.json: callbacks
// in OpenSLP's order, collation, convergence and the handle rules.
#include <gtest/gtest.h>

#include <slp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock_trace.h"
#include "slpwire/slp_wire.h"

namespace {

struct Call {
    std::string text;  // "(null)" for a null text
    SLPError err;
};

struct Recorder {
    std::vector<Call> calls;
    size_t stop_after = 0;  // answer SLP_FALSE on this call (1-based); 0: never
    SLPHandle nested = nullptr;
    SLPError nested_result = SLP_OK;

    SLPBoolean record(const char *text, SLPError err) {
        calls.push_back({text != nullptr ? text : "(null)", err});
        return stop_after != 0 && calls.size() == stop_after ? SLP_FALSE : SLP_TRUE;
    }
};

SLPBoolean on_url(SLPHandle, const char *url, unsigned short, SLPError err, void *cookie) {
    return static_cast<Recorder *>(cookie)->record(url, err);
}

SLPBoolean on_attrs(SLPHandle, const char *attrs, SLPError err, void *cookie) {
    return static_cast<Recorder *>(cookie)->record(attrs, err);
}

SLPBoolean on_url_reentering(SLPHandle h, const char *url, unsigned short, SLPError err,
                             void *cookie) {
    auto *r = static_cast<Recorder *>(cookie);
    r->nested_result = SLPFindSrvs(h, "x", "", "", on_url, cookie);
    return r->record(url, err);
}

class UserAgent : public testing::Test {
   protected:
    void SetUp() override { ASSERT_EQ(SLPOpen("", SLP_FALSE, &h_), SLP_OK); }
    void TearDown() override { SLPClose(h_); }

    Recorder find(const char *ifs, const char *type, const char *scopes = "",
                  size_t stop_after = 0) {
        Recorder r;
        r.stop_after = stop_after;
        if (ifs != nullptr) {
            EXPECT_EQ(SLPAssociateIFList(h_, ifs), SLP_OK);
        }
        EXPECT_EQ(SLPFindSrvs(h_, type, scopes, "", on_url, &r), SLP_OK);
        return r;
    }

    // The attributes of the agent on vusb5, whose list does not fit a datagram.
    Recorder long_attributes() {
        Recorder r;
        EXPECT_EQ(SLPAssociateIFList(h_, "169.254.100.120"), SLP_OK);
        EXPECT_EQ(SLPFindAttrs(h_, "service:management-hardware.ZAV:xcu://169.254.100.118", "", "",
                               on_attrs, &r),
                  SLP_OK);
        return r;
    }

    SLPHandle h_ = nullptr;
};

const std::string kUrl = "service:management-hardware.ZAV:xcu://169.254.95.118";

TEST_F(UserAgent, ReportsEachUrlThenOneLastCall) {
    Recorder r = find("169.254.95.120", "management-hardware.ZAV:xcu");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].text, kUrl);
    EXPECT_EQ(r.calls[0].err, SLP_OK);
    EXPECT_EQ(r.calls[1].text, "(null)");
    EXPECT_EQ(r.calls[1].err, SLP_LAST_CALL);
}

TEST_F(UserAgent, SameUrlFromTwoLinksIsReportedOnce) {
    Recorder r = find("169.254.95.120,169.254.96.120", "service:management-hardware.ZAV");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].text, kUrl);
    EXPECT_EQ(r.calls[1].err, SLP_LAST_CALL);
}

TEST_F(UserAgent, AttributeAnswersComeOncePerResponder) {
    Recorder r;
    ASSERT_EQ(SLPAssociateIFList(h_, "vusb0, vusb1"), SLP_OK);  // interface names work too
    ASSERT_EQ(SLPFindAttrs(h_, kUrl.c_str(), "", "", on_attrs, &r), SLP_OK);
    ASSERT_EQ(r.calls.size(), 3u);
    std::vector<std::string> lists = {r.calls[0].text, r.calls[1].text};
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ(lists[0], "(cimxml-port-https=1)");
    EXPECT_EQ(lists[1], "(cimxml-port-https=5989),(cimxml-port-http=5988)");
    EXPECT_EQ(r.calls[2].err, SLP_LAST_CALL);
}

TEST_F(UserAgent, FalseFromTheCallbackStopsWithoutLastCall) {
    Recorder r = find("169.254.95.120", "management-hardware.ZAV:xcu", "", 1);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].text, kUrl);
}

TEST_F(UserAgent, NothingFoundIsOnlyTheLastCall) {
    for (const char *ifs : {"169.254.95.120", "192.0.2.1", "no-such-interface"}) {
        Recorder r = find(ifs, "management-hardware.ZAV:none");
        ASSERT_EQ(r.calls.size(), 1u) << ifs;
        EXPECT_EQ(r.calls[0].err, SLP_LAST_CALL) << ifs;
    }
}

TEST_F(UserAgent, ScopesSelectTheAgents) {
    EXPECT_EQ(find("169.254.97.120", "management-hardware.ZAV:xcu").calls.size(), 1u);
    Recorder r = find("169.254.97.120", "management-hardware.ZAV:xcu", "OTHER");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].text, "service:management-hardware.ZAV:xcu://169.254.97.118");
}

TEST_F(UserAgent, RepliesLongerThanTheirHeaderAreDropped) {
    EXPECT_EQ(find("169.254.98.120", "management-hardware.ZAV:xcu").calls.size(), 1u);
    Recorder r;
    ASSERT_EQ(SLPFindAttrs(h_, "service:management-hardware.ZAV:xcu://169.254.98.118", "", "",
                           on_attrs, &r),
              SLP_OK);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].err, SLP_LAST_CALL);
}

TEST_F(UserAgent, RetransmissionReachesAnAgentThatMissedTheFirst) {
    Recorder r = find("169.254.99.120", "management-hardware.ZAV:xcu");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].text, "service:management-hardware.ZAV:xcu://169.254.99.118");
    Recorder a;
    ASSERT_EQ(SLPFindAttrs(h_, "service:management-hardware.ZAV:xcu://169.254.99.118", "", "",
                           on_attrs, &a),
              SLP_OK);
    ASSERT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(a.calls[0].text, "(cimxml-port-https=5989),(cimxml-port-http=5988)");
}

// The attribute list of the vusb5 agent: 50 attributes, too many for a datagram.
std::string long_attribute_list() {
    std::string list;
    for (int i = 0; i < 50; ++i) {
        char item[64];
        std::snprintf(item, sizeof item, "%s(attribute-%02d=a-value-that-takes-room)",
                      i == 0 ? "" : ",", i);
        list += item;
    }
    return list;
}

TEST_F(UserAgent, ReplyCutShortForADatagramIsFetchedWholeOverTcp) {
    const std::string want = long_attribute_list();
    Recorder r;
    ASSERT_EQ(SLPAssociateIFList(h_, "169.254.100.120"), SLP_OK);
    ASSERT_EQ(SLPFindAttrs(h_, "service:management-hardware.ZAV:xcu://169.254.100.118", "", "",
                           on_attrs, &r),
              SLP_OK);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].text, want);
    EXPECT_EQ(r.calls[1].err, SLP_LAST_CALL);
}

// A peer that opens a TCP connection to the agent and sends a byte of its
// request now and then holds neither the agent's datagrams nor other TCP
// peers: the search below is answered, and its cut reply fetched whole.
TEST_F(UserAgent, ASlowStreamPeerDoesNotDeafenTheAgent) {
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in agent{};
        agent.sin_family = AF_INET;
        agent.sin_port = htons(xcu::slp::kPort);
        inet_pton(AF_INET, "169.254.100.118", &agent.sin_addr);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&agent), sizeof agent), 0);
        ASSERT_EQ(send(fd, "\x02", 1, MSG_NOSIGNAL), 1);
        slow.push_back(fd);
    }
    Recorder r = long_attributes();
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].text, long_attribute_list()) << "fetched whole beside the slow peers";
    for (const int fd : slow) {
        close(fd);
    }
}

TEST_F(UserAgent, WithoutAListEveryInterfaceIsAsked) {
    Recorder r = find(nullptr, "service:management-hardware.ZAV");
    std::vector<std::string> urls;
    for (const auto &c : r.calls) {
        urls.push_back(c.text);
    }
    std::sort(urls.begin(), urls.end());
    // The foreign-scope and broken agents say nothing.
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "(null)", "service:management-hardware.ZAV:xcu://169.254.100.118", kUrl,
                        "service:management-hardware.ZAV:xcu://169.254.99.118"}));
}

TEST_F(UserAgent, OneOperationAtATimePerHandle) {
    Recorder r;
    ASSERT_EQ(SLPAssociateIFList(h_, "169.254.95.120"), SLP_OK);
    ASSERT_EQ(SLPFindSrvs(h_, "management-hardware.ZAV:xcu", "", "", on_url_reentering, &r),
              SLP_OK);
    EXPECT_EQ(r.nested_result, SLP_HANDLE_IN_USE);
    EXPECT_EQ(r.calls.size(), 2u);
}

const char *const kClockTrace = xcu::test::trace_clock_to("/tmp/slp_user_agent_clock_trace");

// The waits (ms) the user agent asked poll for during one search.
std::vector<int> poll_waits(const std::function<void()> &search) {
    const auto waits = xcu::test::traced_waits(kClockTrace, "poll", search);
    return std::vector<int>(waits.begin(), waits.end());
}

// Convergence with OpenSLP's default periods of 500, 750, 1000, 1500 and 2000
// ms: a period restarts its wait after a new responder, and the search ends
// after the first period from the second on that brings no new one.
TEST_F(UserAgent, ConvergenceWaitsTheDefaultPeriods) {
    auto waits = poll_waits([&] { find("169.254.95.120", "management-hardware.ZAV:none"); });
    EXPECT_EQ(waits, (std::vector<int>{500, 750})) << "no responder: two silent periods";
    waits = poll_waits([&] { find("192.0.2.1", "management-hardware.ZAV:xcu"); });
    EXPECT_EQ(waits, (std::vector<int>{500, 750})) << "nothing sent: the periods are waited out";

    waits = poll_waits([&] { find("169.254.95.120", "management-hardware.ZAV:xcu"); });
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(waits.front(), 500);
    EXPECT_EQ(waits.back(), 750) << "the responder stays quiet on the retransmission";
    for (size_t i = 1; i + 1 < waits.size(); ++i) {
        EXPECT_LT(waits[i], 500) << "the rest of the first period after the answer";
    }

    waits = poll_waits([&] { find("169.254.99.120", "management-hardware.ZAV:xcu"); });
    ASSERT_GE(waits.size(), 4u);
    EXPECT_EQ(waits[0], 500);
    EXPECT_EQ(waits[1], 750) << "the retransmission brings the first answer";
    EXPECT_EQ(waits.back(), 1000) << "a third period, silent, ends the search";
    for (size_t i = 2; i + 1 < waits.size(); ++i) {
        EXPECT_LE(waits[i], 750);
    }
}

// XCU_SLP_MULTICAST_MAXIMUM_WAIT for the length of a test.
class MaximumWait {
   public:
    explicit MaximumWait(const char *ms) {
        if (ms != nullptr) {
            setenv("XCU_SLP_MULTICAST_MAXIMUM_WAIT", ms, 1);
        }
    }
    ~MaximumWait() { unsetenv("XCU_SLP_MULTICAST_MAXIMUM_WAIT"); }
    MaximumWait(const MaximumWait &) = delete;
    MaximumWait &operator=(const MaximumWait &) = delete;
};

// The maximum wait caps the periods; values that are not a plain positive
// number of ms leave the default of 15000.
TEST_F(UserAgent, MaximumWaitSettingCapsThePeriods) {
    struct Case {
        const char *setting;
        std::vector<int> waits;
    };
    for (const Case &c :
         {Case{nullptr, {500, 750}}, Case{"600", {500}}, Case{"0", {500, 750}},
          Case{"-600", {500, 750}}, Case{"600ms", {500, 750}}, Case{"99999999999", {500, 750}}}) {
        MaximumWait wait(c.setting);
        auto waits = poll_waits([&] { find("169.254.95.120", "management-hardware.ZAV:none"); });
        EXPECT_EQ(waits, c.waits) << (c.setting ? c.setting : "(unset)");
    }
    MaximumWait shorter("300");
    auto waits = poll_waits([&] { find("169.254.95.120", "management-hardware.ZAV:none"); });
    ASSERT_EQ(waits.size(), 1u) << "the first period is cut to the maximum wait";
    EXPECT_LE(waits[0], 300);
    EXPECT_GE(waits[0], 250);
}

// A UDP socket on port 427 that hears the multicast requests sent out of lo;
// -1 when it can't be set up.
int open_group_listener() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(xcu::slp::kPort);
    ip_mreq join{};
    inet_pton(AF_INET, xcu::slp::kMulticastGroup, &join.imr_multiaddr);
    inet_pton(AF_INET, "127.0.0.1", &join.imr_interface);
    if (bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The first request heard on a group listener within 5 (scaled) seconds.
struct Heard {
    uint8_t function = 0;
    xcu::slp::Header reply;  // a reply's header: the request's XID and language
    sockaddr_in from{};
};

std::optional<Heard> first_request(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (listener < 0 || poll(&p, 1, 5000) != 1) {
        return std::nullopt;
    }
    uint8_t buf[1500];
    Heard heard;
    socklen_t len = sizeof heard.from;
    const ssize_t n =
        recvfrom(listener, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&heard.from), &len);
    auto rq = n > 0 ? xcu::slp::read_message({buf, size_t(n)}) : std::nullopt;
    if (!rq) {
        return std::nullopt;
    }
    heard.function = rq->header.function;
    heard.reply.xid = rq->header.xid;
    heard.reply.lang = rq->header.lang;
    return heard;
}

// Sends bytes to `to` from a socket bound to the loopback address addr.
bool send_from(const std::string &addr, const std::vector<uint8_t> &bytes, const sockaddr_in &to) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, addr.c_str(), &from.sin_addr);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool sent =
        bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to),
               sizeof to) == ssize_t(bytes.size());
    close(fd);
    return sent;
}

// Replies to the first request heard on lo, each from a new loopback address
// (127.0.1.1, 127.0.1.2 ...) and with a URL of its own, one every interval
// (scaled in the simulated host, like the user agent's own waits), so that
// every reply restarts the period's wait.
class Flood {
   public:
    Flood(int replies, std::chrono::milliseconds interval)
        : listen_(open_group_listener()), ready_(listen_ >= 0) {
        thread_ = std::thread([this, replies, interval] { run(replies, interval); });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
        if (listen_ >= 0) {
            close(listen_);
        }
    }
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;

    bool ready() const { return ready_; }
    int sent() const { return sent_; }

   private:
    void run(int replies, std::chrono::milliseconds interval) {
        const auto rq = first_request(listen_);
        if (!rq) {
            return;
        }
        for (int i = 1; i <= replies && !stop_; ++i) {
            const std::string addr =
                "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
            xcu::slp::SrvRply r;
            r.urls.push_back({60, "service:flood://" + addr});
            if (send_from(addr, xcu::slp::build_srvrply(rq->reply, r), rq->from)) {
                ++sent_;
            }
            std::this_thread::sleep_for(interval);
        }
    }

    int listen_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// A new responder every fifth of a period would keep the search going as long
// as the flood lasts (400 replies: 40 s); it ends at the maximum wait instead,
// with its last call.
TEST_F(UserAgent, FloodOfNewRespondersEndsAtTheMaximumWait) {
    MaximumWait wait("1000");
    Flood flood(400, std::chrono::milliseconds(100));
    ASSERT_TRUE(flood.ready());
    Recorder r = find("127.0.0.1", "management-hardware.ZAV:xcu");
    ASSERT_GE(r.calls.size(), 2u);
    EXPECT_EQ(r.calls.back().err, SLP_LAST_CALL);
    EXPECT_GE(r.calls.size(), 5u) << "the flood restarted the first period";
    EXPECT_LT(r.calls.size(), 200u) << "the search outlasted its maximum wait";
}

// Answers the first attribute request heard on lo as slpd does when the reply
// does not fit a datagram: the first 1400 bytes of the whole reply, flagged
// OVERFLOW, whose header keeps the whole reply's length; from 127.0.2.1,
// where it serves the whole reply over TCP when asked to.
class CutReplyAgent {
   public:
    CutReplyAgent(std::string attrs, bool serve_tcp)
        : attrs_(std::move(attrs)), udp_(open_group_listener()), ready_(udp_ >= 0) {
        if (serve_tcp) {
            tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in self{};
            self.sin_family = AF_INET;
            self.sin_port = htons(xcu::slp::kPort);
            inet_pton(AF_INET, kAddr, &self.sin_addr);
            ready_ = ready_ &&
                     bind(tcp_, reinterpret_cast<const sockaddr *>(&self), sizeof self) == 0 &&
                     listen(tcp_, 1) == 0;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~CutReplyAgent() {
        thread_.join();
        for (const int fd : {udp_, tcp_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    CutReplyAgent(const CutReplyAgent &) = delete;
    CutReplyAgent &operator=(const CutReplyAgent &) = delete;

    static constexpr const char *kUrl = "service:management-hardware.ZAV:xcu://127.0.2.1";
    bool ready() const { return ready_; }
    // The TCP request asked for the multicast request's reply, by unicast.
    bool asked_again_by_unicast() const { return asked_again_; }

   private:
    static constexpr const char *kAddr = "127.0.2.1";

    void run() {
        const auto rq = first_request(udp_);
        if (!rq || rq->function != xcu::slp::kAttrRqst) {
            return;
        }
        const auto whole = xcu::slp::build_attrrply(rq->reply, {xcu::slp::kOk, attrs_});
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + xcu::slp::kMtu);
        cut[5] |= uint8_t(xcu::slp::kOverflow >> 8);
        send_from(kAddr, cut, rq->from);
        pollfd t{tcp_, POLLIN, 0};
        if (tcp_ < 0 || poll(&t, 1, 5000) != 1) {
            return;
        }
        const int conn = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
        uint8_t again[1500];
        const ssize_t got = recv(conn, again, sizeof again, 0);
        auto rq2 = got > 0 ? xcu::slp::read_message({again, size_t(got)}) : std::nullopt;
        asked_again_ = rq2 && rq2->header.xid == rq->reply.xid &&
                       (rq2->header.flags & xcu::slp::kRequestMcast) == 0;
        send(conn, whole.data(), whole.size(), MSG_NOSIGNAL);
        close(conn);
    }

    std::string attrs_;
    int udp_ = -1;
    int tcp_ = -1;
    bool ready_ = false;
    std::atomic<bool> asked_again_{false};
    std::thread thread_;
};

// The OVERFLOW flag is looked at before the length, which the cut datagram
// does not match; without the TCP answer the cut list is never handed on.
TEST_F(UserAgent, ReplyCutLikeSlpdsIsFetchedWholeOverTcp) {
    const std::string want = long_attribute_list();
    for (const bool tcp : {true, false}) {
        CutReplyAgent agent(want, tcp);
        ASSERT_TRUE(agent.ready());
        Recorder r;
        ASSERT_EQ(SLPAssociateIFList(h_, "127.0.0.1"), SLP_OK);
        ASSERT_EQ(SLPFindAttrs(h_, CutReplyAgent::kUrl, "", "", on_attrs, &r), SLP_OK);
        ASSERT_FALSE(r.calls.empty());
        EXPECT_EQ(r.calls.back().err, SLP_LAST_CALL);
        if (tcp) {
            ASSERT_EQ(r.calls.size(), 2u);
            EXPECT_EQ(r.calls[0].text, want);
            EXPECT_TRUE(agent.asked_again_by_unicast());
        } else {
            EXPECT_EQ(r.calls.size(), 1u) << r.calls[0].text;
        }
    }
}

TEST(UserAgentApi, RefusesBadArguments) {
    SLPHandle h = reinterpret_cast<SLPHandle>(1);
    EXPECT_EQ(SLPOpen("en", SLP_TRUE, &h), SLP_NOT_IMPLEMENTED);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(SLPOpen("en", SLP_FALSE, nullptr), SLP_PARAMETER_BAD);
    ASSERT_EQ(SLPOpen(nullptr, SLP_FALSE, &h), SLP_OK);
    EXPECT_EQ(SLPAssociateIFList(h, ""), SLP_PARAMETER_BAD);
    EXPECT_EQ(SLPAssociateIFList(h, nullptr), SLP_PARAMETER_BAD);
    EXPECT_EQ(SLPAssociateIFList(nullptr, "169.254.95.120"), SLP_PARAMETER_BAD);
    Recorder r;
    EXPECT_EQ(SLPFindSrvs(h, "", "", "", on_url, &r), SLP_PARAMETER_BAD);
    EXPECT_EQ(SLPFindSrvs(h, nullptr, "", "", on_url, &r), SLP_PARAMETER_BAD);
    EXPECT_EQ(SLPFindSrvs(h, "x", "", "", nullptr, &r), SLP_PARAMETER_BAD);
    EXPECT_EQ(SLPFindAttrs(h, "", "", "", on_attrs, &r), SLP_PARAMETER_BAD);
    EXPECT_EQ(SLPFindSrvs(nullptr, "x", "", "", on_url, &r), SLP_PARAMETER_BAD);
    EXPECT_TRUE(r.calls.empty());
    SLPClose(h);
    SLPClose(nullptr);
}

}  // namespace
