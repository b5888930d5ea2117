// The CIM connection against the simulated XCUs of a scenario: every outside
// call is the real one (credentials over the IPMI preload, server checks and
// clients over the in-band links, SLP), counted on the way; only the clock is
// injected, for the cache window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcu_cimom_connect/conn_cache.h"
#include "xcu_cimom_connect/connect_seam.h"
#include "xcuaccess/credential.h"
#include "xcuaccess/nodemap.h"
#include "xcuaccess/xcu_cimom_connect.h"
#include "xcuaccess/xcu_discovery.h"

using namespace xcu::test;
using namespace xcu::access;

namespace {

// Runs util_cmciConnect against simulated nodes and judges it by what it leaves behind: the
// instances its client can enumerate, the outside calls made, the cache entry, the port file and
// the log lines. The fixture hangs counting wrappers and a hand-set clock into the connect seam,
// and they reach the running test's counters through one global pointer. The cache and the port
// file outlive a connection, so SetUp empties both, and tests that need a second search clear them
// selectively. Later tests call check_schema directly, and the last one connects without the
// fixture.
struct Calls {
    std::vector<std::string> checks;  // "port/scheme"
    int credentials = 0;
    int slp = 0;
    time_t clock = 1900000000;
};

// The seam holds plain functions that cannot carry state, so they find the counters here. It is
// null outside SetUp to TearDown, and a wrapper called then would dereference null.
Calls *calls = nullptr;

// Notes the attempt before making it, so a failed check is listed too and the vector shows the
// search order, such as 5989/https and then 5988/http.
int counted_check(const char *a, const char *u, const char *w, const char *p, const char *s) {
    calls->checks.push_back(std::string(p) + "/" + s);
    return check_schema(a, u, w, p, s);
}

// Counts before asking, so a refused request counts as well; a count of 0 therefore means the
// cache answered.
int counted_credential(char *u, char *w, const char *path) {
    ++calls->credentials;
    return util_get_xcu_credential(u, w, path);
}

int counted_slp(const char *ifs, char *addr, int addr_size, char *http, int port_size,
                char *https) {
    ++calls->slp;
    return util_init_slp_discovery(ifs, addr, addr_size, http, port_size, https);
}

// Stands still until a test assigns to the clock, so the age of a cache entry is exact to the
// second.
time_t injected_now() { return calls->clock; }

struct Node {
    const char *xcu, *host, *dev;
};
// The index is the node number that cache_read takes, so the rows must stay in this order: row 2
// is subnet 169.254.97 and /dev/ipmi2.
constexpr Node kNodes[] = {{"169.254.95.118", "169.254.95.120", "/dev/ipmi0"},
                           {"169.254.96.118", "169.254.96.120", "/dev/ipmi1"},
                           {"169.254.97.118", "169.254.97.120", "/dev/ipmi2"},
                           {"169.254.98.118", "169.254.98.120", "/dev/ipmi3"}};

class Connection : public ::testing::Test {
   protected:
    // An entry or remembered port from an earlier test would shorten the search and leave the
    // expected checks unrecorded, hence the two clean-ups. The map gets the old stamp 1000, which
    // the time stamp test starts from.
    void SetUp() override {
        calls = &c;
        ConnectSeam &s = connect_seam();
        s.check_server = counted_check;
        s.fetch_credential = counted_credential;
        s.slp_discovery = counted_slp;
        s.now = injected_now;
        cache_clear();
        remove_file(XCU_PORT_FILE_PATH);
        write_map(1000, {node_row(0), node_row(1), node_row(2), node_row(3)});
    }
    // The seam is reset first, so no wrapper is still installed when the pointer becomes null.
    void TearDown() override {
        reset_connect_seam();
        calls = nullptr;
    }

    // A connection to node n and one enumeration of CIM_SoftwareIdentity on it:
    // the number of instances, or -1 with the enumeration's status in last_rc.
    int connect_and_count(int n) {
        CMPIStatus st{};
        CMCIClient *client = util_cmciConnect(kNodes[n].xcu, kNodes[n].host, kNodes[n].dev, &st);
        if (st.msg)
            st.msg->ft->release(st.msg);
        // -2 keeps a missing client apart from -1, a client whose enumeration failed; last_rc is
        // not set on this path.
        if (client == nullptr)
            return -2;
        CMPIObjectPath *op = newCMPIObjectPath("root/cimv2", "CIM_SoftwareIdentity", nullptr);
        // Starts from an empty status, because the message of the connect has just been released
        // and must not be released a second time below.
        st = CMPIStatus{};
        CMPIEnumeration *en = client->ft->enumInstances(client, op, 0, nullptr, &st);
        int count = -1;
        last_rc = st.rc;
        if (st.rc == CMPI_RC_OK && en) {
            count = 0;
            while (en->ft->hasNext(en, nullptr)) {
                en->ft->getNext(en, nullptr);
                ++count;
            }
        }
        if (st.msg)
            st.msg->ft->release(st.msg);
        if (en)
            en->ft->release(en);
        op->ft->release(op);
        client->ft->release(client);
        return count;
    }

    // Clears the counters only. Clock, cache, port file and log stay as they are, so the next
    // connection is judged alone but still meets what the earlier one left.
    void forget() {
        c.checks.clear();
        c.credentials = 0;
        c.slp = 0;
    }

    Calls c;
    CMPIrc last_rc = CMPI_RC_OK;
    DiagLog log;
};

using Checks = std::vector<std::string>;

TEST_F(Connection, BothPortsGiveHttpsAndThePortFileRemembersIt) {
    EXPECT_EQ(connect_and_count(0), 4);
    // The first check succeeds and ends the search, so 5988 is not tried although it answers too.
    EXPECT_EQ(c.checks, Checks{"5989/https"});
    EXPECT_EQ(c.credentials, 1);
    EXPECT_EQ(read_file(XCU_PORT_FILE_PATH), std::optional<std::string>("5989"));
    const xcu_conn_entry e = cache_read(0);
    EXPECT_STREQ(e.scheme, "https");
    EXPECT_STREQ(e.port, "5989");
    EXPECT_STREQ(e.userid, "USERID00");
    EXPECT_EQ(e.connected, 1);
    EXPECT_EQ(e.last_connect, long(c.clock));
    const auto m = log.messages();
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "check_schema : it is ok 169.254.95.118:USERID00:********:5989:https "),
              m.end());
    // Looks for the password that was really used, taken from the cache entry. An empty one would
    // be found at position 0 and fail the test as well.
    EXPECT_EQ(log.text().find(e.password), std::string::npos)
        << "the password never reaches the log";
}

TEST_F(Connection, OnlyHttpAnswersAndTheNextMissSkipsBothChecks) {
    EXPECT_EQ(connect_and_count(1), 4);
    EXPECT_EQ(c.checks, (Checks{"5989/https", "5988/http"}));
    EXPECT_EQ(read_file(XCU_PORT_FILE_PATH), std::optional<std::string>("5988"));
    // Only the cache is emptied. The port file still says 5988, so the second connection has to
    // search again but can take scheme and port from the file.
    cache_clear();
    forget();
    log.clear();
    EXPECT_EQ(connect_and_count(1), 4);
    EXPECT_TRUE(c.checks.empty());
    const auto m = log.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "xcu_cimom_connect :read http,5988"), m.end());
}

TEST_F(Connection, PortFileOfAnotherPortIsIgnored) {
    // 8080 leads to the same two checks as having no file at all.
    write_file(XCU_PORT_FILE_PATH, "8080");
    EXPECT_EQ(connect_and_count(1), 4);
    EXPECT_EQ(c.checks, (Checks{"5989/https", "5988/http"}));
}

TEST_F(Connection, OnlyThePortsSlpAnnouncesAreFoundThroughSlp) {
    EXPECT_EQ(connect_and_count(2), 4);
    // Both standard ports fail before SLP is asked, and the port it announces is then checked like
    // the others, as the third entry.
    EXPECT_EQ(c.checks, (Checks{"5989/https", "5988/http", "15989/https"}));
    EXPECT_EQ(c.slp, 1);
    const xcu_conn_entry e = cache_read(2);
    EXPECT_STREQ(e.address, "169.254.97.118");
    EXPECT_STREQ(e.port, "15989");
    EXPECT_STREQ(e.scheme, "https");
}

TEST_F(Connection, SilentXcuOnNode3GetsTheFixedAddressOverHttp) {
    // -1 and not -2: a client is handed out although every check failed, and the failure only
    // shows in the enumeration. The http entry on 5988 is cached all the same.
    EXPECT_EQ(connect_and_count(3), -1);
    EXPECT_NE(last_rc, CMPI_RC_OK);
    EXPECT_EQ(c.slp, 1);
    const xcu_conn_entry e = cache_read(3);
    EXPECT_STREQ(e.address, "169.254.98.118");
    EXPECT_STREQ(e.port, "5988");
    EXPECT_STREQ(e.scheme, "http");
    EXPECT_FALSE(xcu::test::exists(XCU_PORT_FILE_PATH))
        << "failed checks leave the port file alone";
}

TEST_F(Connection, CacheWindowIs240Seconds) {
    // Ages are counted from the first connection. The miss at 240 also shows that the hits at 100
    // and 239 do not renew the entry: had the one at 239 done so, its age would be 1 second and
    // the call a hit.
    const time_t start = c.clock;
    EXPECT_EQ(connect_and_count(0), 4);
    for (int later : {100, 239}) {
        SCOPED_TRACE(later);
        forget();
        c.clock = start + later;
        EXPECT_EQ(connect_and_count(0), 4);
        EXPECT_EQ(c.credentials, 0);
        EXPECT_TRUE(c.checks.empty());
        EXPECT_EQ(c.slp, 0);
    }
    forget();
    c.clock = start + 240;
    EXPECT_EQ(connect_and_count(0), 4);
    EXPECT_EQ(c.credentials, 1);
    EXPECT_TRUE(c.checks.empty()) << "the port file of the first search is read";
    EXPECT_EQ(cache_read(0).last_connect, long(start + 240));
}

TEST_F(Connection, UsableConnectionRenewsTheMapTimeStamp) {
    long stamp = 0;
    ASSERT_EQ(gettimestamp(&stamp), 0);
    ASSERT_EQ(stamp, 1000);
    EXPECT_EQ(connect_and_count(1), 4);
    ASSERT_EQ(gettimestamp(&stamp), 0);
    // The bound comes from the system clock, with 60 seconds of slack for a slow run; the old
    // stamp of 1000 lies far below it.
    EXPECT_GE(stamp, long(time(nullptr)) - 60);
}

TEST_F(Connection, HttpsIsRefusedWhenTheTrustStoreDoesNotHoldTheXcusCa) {
    // The settings file outlives the test, so its text is kept and written back at the end. The
    // checks between are EXPECT, which lets a failing one still reach that last line.
    const std::string saved = read_file(XCU_SETTINGS_PATH).value_or("");
    // The node map is a file that exists but holds no CA, so https on 5989 fails and the search
    // moves on to http, which node 0 also offers.
    write_file(XCU_SETTINGS_PATH, "trust_store = " + std::string(XCU_NODEMAP_PATH) + "\n");
    chmod(XCU_SETTINGS_PATH, 0600);
    EXPECT_EQ(connect_and_count(0), 4);
    EXPECT_EQ(c.checks, (Checks{"5989/https", "5988/http"}));
    EXPECT_STREQ(cache_read(0).scheme, "http");
    write_file(XCU_SETTINGS_PATH, saved);
}

// The log lines of this Part (steps 4 to 7 and check_schema's steps 1, 4 and 5)
// for a first connection to each node, in their order, worked out from the
// text; the lines of the credential request and of SLP are left out.
TEST_F(Connection, SearchLogsItsStepsInOrderOnEveryNode) {
    const std::string enter = "check_schema:enter ";
    // A failed check logs just enter and out, while a successful one puts its "it is ok" line
    // between them. Node 2 therefore shows two bare pairs before the good one, and node 3 two bare
    // pairs and no third, as SLP yields nothing to check.
    const std::string out = "check_schema : out   000000";
    const std::string from = "xcu_cimom_connect : util_get_xcu_credential from /dev/ipmi";
    struct Case {
        int node;
        std::vector<std::string> log;
        const char *port_file;  // afterwards; null: none
    };
    const Case cases[] = {
        {0,
         {from + "0 ", enter,
          "check_schema : it is ok 169.254.95.118:USERID00:********:5989:https ", out,
          "xcu_cimom_connect : client  169.254.95.118, https,5989,USERID00,********"},
         "5989"},
        {1,
         {from + "1 ", enter, out, enter,
          "check_schema : it is ok 169.254.96.118:USERID01:********:5988:http ", out,
          "xcu_cimom_connect : client  169.254.96.118, http,5988,USERID01,********"},
         "5988"},
        {2,
         {from + "2 ", enter, out, enter, out, enter,
          "check_schema : it is ok 169.254.97.118:USERID02:********:15989:https ", out,
          "xcu_cimom_connect : client  169.254.97.118, https,15989,USERID02,********"},
         "15989"},
        {3,
         {from + "3 ", enter, out, enter, out,
          "xcu_cimom_connect : client  169.254.98.118, http,5988,USERID03,********"},
         nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.node);
        cache_clear();
        // Without this, node 1 would begin with the 5989 that node 0 left and log other lines.
        remove_file(XCU_PORT_FILE_PATH);
        log.clear();
        connect_and_count(k.node);
        std::vector<std::string> mine;
        for (const auto &m : log.messages()) {
            // rfind with position 0 matches only at the start of the line, which drops the
            // credential and SLP lines.
            if (m.rfind("xcu_cimom_connect", 0) == 0 || m.rfind("check_schema", 0) == 0)
                mine.push_back(m);
        }
        EXPECT_EQ(mine, k.log);
        if (k.port_file) {
            EXPECT_EQ(read_file(XCU_PORT_FILE_PATH), std::optional<std::string>(k.port_file));
        } else {
            EXPECT_FALSE(xcu::test::exists(XCU_PORT_FILE_PATH));
        }
        // A second call within the window is a hit: none of these lines again.
        log.clear();
        forget();
        // The clock has not moved, so the entry is 0 seconds old. This holds for node 3 as well,
        // whose entry was cached without a successful check.
        connect_and_count(k.node);
        for (const auto &m : log.messages()) {
            EXPECT_NE(m.rfind("xcu_cimom_connect", 0), 0u) << m;
            EXPECT_NE(m.rfind("check_schema", 0), 0u) << m;
        }
        EXPECT_EQ(c.credentials, 0);
    }
}

// check_schema called directly, as the schema importer does: 0 only where the
// XCU answers the enumeration on that port and scheme with that account; the
// port file is written on success only.
TEST_F(Connection, ServerCheckAnswersOnlyWhereTheXcuDoes) {
    struct Case {
        const char *name;
        int node;
        const char *port, *scheme;
        bool right_password;
        int result;
    };
    const Case cases[] = {
        {"https on 5989", 0, "5989", "https", true, 0},
        {"http on 5988", 0, "5988", "http", true, 0},
        {"scheme compared without case", 0, "5989", "HTTPS", true, 0},
        {"http on the https port", 0, "5989", "http", true, 1},
        {"https on the http port", 0, "5988", "https", true, 1},
        {"wrong password", 0, "5988", "http", false, 1},
        {"no https listener", 1, "5989", "https", true, 1},
        {"port that SLP announces", 2, "15988", "http", true, 0},
        {"standard port where SLP's are used", 2, "5988", "http", true, 1},
        {"silent XCU", 3, "5988", "http", true, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        char user[16] = {};
        char pw[16] = {};
        ASSERT_EQ(util_get_xcu_credential(user, pw, kNodes[k.node].dev), 0);
        // Alters one character so that the password surely differs and keeps its length: x becomes
        // y, anything else becomes x.
        if (!k.right_password)
            pw[0] = pw[0] == 'x' ? 'y' : 'x';
        // A marker that is no port, so an untouched file can be told from one rewritten by the
        // check.
        write_file(XCU_PORT_FILE_PATH, "before");
        log.clear();
        EXPECT_EQ(check_schema(kNodes[k.node].xcu, user, pw, k.port, k.scheme), k.result);
        EXPECT_EQ(read_file(XCU_PORT_FILE_PATH),
                  std::optional<std::string>(k.result == 0 ? k.port : "before"));
        const auto m = log.messages();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.front(), "check_schema:enter ");
        EXPECT_EQ(m.back(), "check_schema : out   000000");
        // Enter and out, plus the "it is ok" line on success.
        EXPECT_EQ(m.size(), k.result == 0 ? 3u : 2u);
        EXPECT_EQ(log.text().find(pw), std::string::npos);
    }
    remove_file(XCU_PORT_FILE_PATH);
}

// A plain TEST, so there are no wrappers, no injected clock and no node map written here. It needs
// a node 0 that refuses the credential request yet accepts the fallback account, whereas the
// fixture's tests need one that hands out USERID00, so the two cannot run against the same
// simulated setup.
TEST(ConnectionFallback, RefusedCredentialRequestLogsInWithTheFallbackAccount) {
    DiagLog log;
    cache_clear();
    remove_file(XCU_PORT_FILE_PATH);
    CMPIStatus st{};
    CMCIClient *client = util_cmciConnect("169.254.95.118", "169.254.95.120", "/dev/ipmi0", &st);
    ASSERT_NE(client, nullptr);
    CMPIObjectPath *op = newCMPIObjectPath("root/cimv2", "CIM_SoftwareIdentity", nullptr);
    CMPIEnumeration *en = client->ft->enumInstances(client, op, 0, nullptr, &st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    if (en)
        en->ft->release(en);
    op->ft->release(op);
    client->ft->release(client);
    // The account that logged in is the one cached, so hits within the window use the fallback
    // too.
    EXPECT_STREQ(cache_read(0).userid, "FALLBACK");
    const auto m = log.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "xcu_cimom_connect : util_get_xcu_credential  failed "),
              m.end());
    EXPECT_NE(std::find(m.begin(), m.end(),
                        "xcu_cimom_connect : client  169.254.95.118, https,5989,FALLBACK,********"),
              m.end());
    EXPECT_EQ(log.text().find("Fb123456"), std::string::npos);
}

}  // namespace
