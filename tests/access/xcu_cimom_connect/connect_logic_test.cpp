// The connection logic with its outside calls scripted (connect_seam.h): the
// cache window, the order of the port choices, the credential fallback, the
// time stamp and the log lines. Runs in the simulated host for the port file,
// the settings file and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcu_cimom_connect/conn_cache.h"
#include "xcu_cimom_connect/connect_seam.h"
#include "xcuaccess/xcu_cimom_connect.h"

using namespace xcu::test;
using namespace xcu::access;

namespace {

// The fields are in the argument order of open_client, so fake_open and probe_open fill one
// straight from their parameters. The server check takes its arguments in another order and has to
// rearrange them.
struct Attempt {
    std::string address, scheme, port, userid, password;
};

// What the scripted world answers and what it was asked.
struct World {
    // Stands still unless a test moves it, so the age of a cache entry is exact and does not
    // depend on how long the test runs.
    time_t clock = 1800000000;
    bool credential_ok = true;
    std::vector<std::string> answering;  // "port/scheme" pairs the server check accepts
    bool slp_ok = false;
    bool slp_fail_leaves_addr = false;  // a failed discovery that found the address but no port
    std::string slp_addr = "169.254.95.118", slp_http, slp_https;
    bool open_ok = true;

    // An attempt is recorded whether or not it succeeds, so the sizes count calls and the last
    // element is the latest call.
    std::vector<Attempt> opened, checked;
    std::vector<std::string> credential_paths, slp_interfaces;
    std::vector<int> stamps;
};

// The seam's functions take no context argument, so the scripted ones reach the running test's
// World through this pointer. It is set only between SetUp and TearDown.
World *world = nullptr;

// The function table is all null pointers: the tests only compare the address of this client, and
// calling anything through it would crash.
CMCIClientFT dummy_ft{};
CMCIClient dummy_client{nullptr, &dummy_ft};

// Records the attempt before deciding its outcome, so failed opens are counted too. The status is
// written only when the caller passed one, which lets the tests hand in a null status.
CMCIClient *fake_open(const char *a, const char *s, const char *p, const char *u, const char *w,
                      CMPIStatus *rc) {
    world->opened.push_back({a, s, p, u, w});
    if (!world->open_ok) {
        if (rc)
            *rc = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
        return nullptr;
    }
    if (rc)
        *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return &dummy_client;
}

// Takes user and password before port and scheme, and reorders them for Attempt. Port and scheme
// must both match: with "15989/http" in answering, a check of 15989 over https still returns 1,
// which means refused.
int fake_check(const char *a, const char *u, const char *w, const char *p, const char *s) {
    world->checked.push_back({a, s, p, u, w});
    for (const auto &ok : world->answering) {
        if (ok == std::string(p) + "/" + s)
            return 0;
    }
    return 1;
}

// Copies exactly eight characters to each buffer and no terminating zero, so the caller has to
// provide the end of the string itself. On failure both buffers are left as they were.
int fake_credential(char *u, char *w, const char *path) {
    world->credential_paths.push_back(path);
    if (!world->credential_ok)
        return -1;
    std::memcpy(u, "USERID00", 8);
    std::memcpy(w, "Pw0rdAbc", 8);
    return 0;
}

// A failed discovery leaves both port buffers alone and writes the address only when
// slp_fail_leaves_addr is set. That shows whether the caller wrongly keeps a half-filled result.
// The one port_size applies to both port buffers.
int fake_slp(const char *ifs, char *addr, int addr_size, char *http, int port_size, char *https) {
    world->slp_interfaces.push_back(ifs ? ifs : "(null)");
    if (!world->slp_ok) {
        if (world->slp_fail_leaves_addr)
            xcu_strcopy(addr, size_t(addr_size), world->slp_addr);
        return -1;
    }
    xcu_strcopy(addr, size_t(addr_size), world->slp_addr);
    xcu_strcopy(http, size_t(port_size), world->slp_http);
    xcu_strcopy(https, size_t(port_size), world->slp_https);
    return 0;
}

// Only records the mode. The tests expect 0 after a client was opened and 1 after a connection
// failed.
int fake_stamp(int mode) {
    world->stamps.push_back(mode);
    return 0;
}

time_t fake_now() { return world->clock; }

// Replaces every outside call that the connection logic makes through the seam with a scripted
// one, and starts each test with an empty cache and without a port file or settings file. What
// remains real is the choice of address, port, scheme and credentials, the cache and the log.
class ConnectLogic : public ::testing::Test {
   protected:
    void SetUp() override {
        world = &w;
        ConnectSeam &s = connect_seam();
        s.open_client = fake_open;
        s.check_server = fake_check;
        s.fetch_credential = fake_credential;
        s.slp_discovery = fake_slp;
        s.update_stamp = fake_stamp;
        s.now = fake_now;
        // The cache and the two files outlive a single test. An entry left by an earlier one would
        // turn the first connect into a hit, and a leftover port file would skip the checks.
        cache_clear();
        remove_file(XCU_PORT_FILE_PATH);
        remove_file(XCU_SETTINGS_PATH);
    }
    void TearDown() override {
        // The seam is restored before the pointer is cleared, so no scripted function is still
        // installed when world is null.
        reset_connect_seam();
        world = nullptr;
    }

    CMCIClient *connect(const char *dev = "/dev/ipmi0", const char *addr = "169.254.95.118") {
        return util_cmciConnect(addr, "169.254.95.120", dev, &status);
    }
    // Forget what was asked so far.
    void forget() {
        // Clears the records only. The cache, the clock and the scripted answers stay, so a
        // connect after this can still be a cache hit; tests that want a new search call
        // cache_clear as well.
        w.opened.clear();
        w.checked.clear();
        w.credential_paths.clear();
        w.slp_interfaces.clear();
        w.stamps.clear();
    }

    World w;
    CMPIStatus status{};
    DiagLog log;
};

void write_settings(const std::string &text, mode_t mode) {
    write_file(XCU_SETTINGS_PATH, text);
    // The mode is set explicitly because the one given at creation depends on the umask, and
    // rewriting an existing file keeps its old mode.
    chmod(XCU_SETTINGS_PATH, mode);
}

TEST_F(ConnectLogic, CacheIsReusedForFewerThan240Seconds) {
    w.answering = {"5989/https"};
    ASSERT_NE(connect(), nullptr);
    ASSERT_EQ(w.opened.size(), 1u);
    const std::vector<int> renewed{0};
    EXPECT_EQ(w.stamps, renewed);

    struct Case {
        time_t later;
        bool hit;
    };
    // The window is open at its end: an entry 239 s old is still used, one of exactly 240 s is
    // not.
    for (Case c : {Case{100, true}, Case{239, true}, Case{240, false}}) {
        SCOPED_TRACE(c.later);
        // Puts the entry's time back to the base before each case, so that 100, 239 and 240 are
        // all counted from 1800000000, whatever the previous connect stored.
        cache_write(0, [] {
            xcu_conn_entry e = cache_read(0);
            e.last_connect = 1800000000;
            return e;
        }());
        forget();
        w.clock = 1800000000 + c.later;
        ASSERT_NE(connect(), nullptr);
        // A hit and a new search both renew the time stamp, so this holds for all three cases.
        EXPECT_EQ(w.stamps, renewed);
        if (c.hit) {
            EXPECT_TRUE(w.credential_paths.empty());
            EXPECT_TRUE(w.checked.empty());
            EXPECT_TRUE(w.slp_interfaces.empty());
            ASSERT_EQ(w.opened.size(), 1u);
        } else {
            // A miss reads the port file that the first search's check would have written;
            // here the check is scripted, so the checks run again.
            EXPECT_EQ(w.credential_paths.size(), 1u);
            EXPECT_FALSE(w.checked.empty());
        }
        // The client is opened with the same values either way; only the calls made before it
        // differ between a hit and a miss.
        const Attempt &a = w.opened.back();
        EXPECT_EQ(a.address, "169.254.95.118");
        EXPECT_EQ(a.scheme, "https");
        EXPECT_EQ(a.port, "5989");
        EXPECT_EQ(a.userid, "USERID00");
        EXPECT_EQ(a.password, "Pw0rdAbc");
    }
}

// The clock does not move, so both entries stay within the window. Node 2 needs a credential
// request of its own although node 0 is cached, and filling node 2's entry must not push out node
// 0's.
TEST_F(ConnectLogic, EntriesAreKeptPerNode) {
    w.answering = {"5988/http"};
    ASSERT_NE(connect("/dev/ipmi0"), nullptr);
    forget();
    ASSERT_NE(connect("/dev/ipmi2", "169.254.97.118"), nullptr);
    EXPECT_EQ(w.credential_paths, std::vector<std::string>{"/dev/ipmi2"});
    forget();
    ASSERT_NE(connect("/dev/ipmi0"), nullptr);
    EXPECT_TRUE(w.credential_paths.empty());
    EXPECT_EQ(cache_read(2).address, std::string("169.254.97.118"));
}

// The order is: a port file starting with 5988 or 5989, taken without a check; 5989/https and then
// 5988/http at the caller's address; the ports SLP names; and last 5988/http at the node's fixed
// address. "59891\n" counts as 5989 because only its first four characters matter, while "8080"
// and an empty file lead on to the checks.
TEST_F(ConnectLogic, PortChoiceFollowsItsOrder) {
    struct Case {
        const char *name;
        const char *port_file;  // null: none
        std::vector<std::string> answering;
        bool slp_ok;
        const char *slp_http, *slp_https;
        const char *dev;
        std::vector<std::string> checks;  // "port/scheme" in order
        const char *address, *port, *scheme;
    };
    const Case cases[] = {
        {"port file 5988", "5988", {}, false, "", "", "/dev/ipmi0", {}, "10.0.0.1", "5988", "http"},
        {"port file 5989 with more",
         "59891\n",
         {},
         false,
         "",
         "",
         "/dev/ipmi0",
         {},
         "10.0.0.1",
         "5989",
         "https"},
        {"port file 8080 ignored",
         "8080",
         {"5989/https"},
         false,
         "",
         "",
         "/dev/ipmi0",
         {"5989/https"},
         "10.0.0.1",
         "5989",
         "https"},
        {"empty port file",
         "",
         {"5988/http"},
         false,
         "",
         "",
         "/dev/ipmi0",
         {"5989/https", "5988/http"},
         "10.0.0.1",
         "5988",
         "http"},
        {"slp https",
         nullptr,
         {"15989/https"},
         true,
         "15988",
         "15989",
         "/dev/ipmi1",
         {"5989/https", "5988/http", "15989/https"},
         "169.254.95.118",
         "15989",
         "https"},
        {"slp https refused: slp http",
         nullptr,
         {},
         true,
         "15988",
         "15989",
         "/dev/ipmi1",
         {"5989/https", "5988/http", "15989/https"},
         "169.254.95.118",
         "15988",
         "http"},
        {"slp http only",
         nullptr,
         {},
         true,
         "15988",
         "",
         "/dev/ipmi1",
         {"5989/https", "5988/http"},
         "169.254.95.118",
         "15988",
         "http"},
        {"nothing answers on node 3",
         nullptr,
         {},
         false,
         "",
         "",
         "/dev/ipmi3",
         {"5989/https", "5988/http"},
         "169.254.98.118",
         "5988",
         "http"},
        {"nothing answers on node 0",
         "8080",
         {},
         false,
         "",
         "",
         "/dev/ipmi0",
         {"5989/https", "5988/http"},
         "169.254.95.118",
         "5988",
         "http"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases use the same device and the clock stands still, so without this the second
        // of them would be answered from the cache and make no checks.
        cache_clear();
        forget();
        remove_file(XCU_PORT_FILE_PATH);
        if (c.port_file)
            write_file(XCU_PORT_FILE_PATH, c.port_file);
        w.answering = c.answering;
        w.slp_ok = c.slp_ok;
        w.slp_http = c.slp_http;
        w.slp_https = c.slp_https;
        ASSERT_NE(connect(c.dev, "10.0.0.1"), nullptr);
        std::vector<std::string> checks;
        for (const auto &a : w.checked) checks.push_back(a.port + "/" + a.scheme);
        EXPECT_EQ(checks, c.checks);
        // One client is opened in every case, even when no check succeeded: the last choices,
        // SLP's http port and the fixed address, are used without having been checked.
        ASSERT_EQ(w.opened.size(), 1u);
        EXPECT_EQ(w.opened[0].address, c.address);
        EXPECT_EQ(w.opened[0].port, c.port);
        EXPECT_EQ(w.opened[0].scheme, c.scheme);
    }
}

TEST_F(ConnectLogic, SlpRunsOverTheHostSideAddress) {
    // Nothing is set to answer, so both checks fail and the search gets as far as SLP. The
    // expected value is the second argument of util_cmciConnect, not the address of the XCU.
    ASSERT_NE(connect(), nullptr);
    EXPECT_EQ(w.slp_interfaces, std::vector<std::string>{"169.254.95.120"});
}

TEST_F(ConnectLogic, FailedCredentialRequestUsesTheFallbackOfTheSettingsFile) {
    w.credential_ok = false;
    w.answering = {"5988/http"};
    // The text mixes a comment line, an entry with blanks around the equals sign and one without,
    // so all three forms have to be understood.
    write_settings("# fallback\nfallback_userid = FALLBACK\nfallback_password=Fb123456\n", 0600);
    ASSERT_NE(connect(), nullptr);
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].userid, "FALLBACK");
    EXPECT_EQ(w.opened[0].password, "Fb123456");
    // The fallback has to be in place before the server checks run, not just when the client is
    // opened.
    for (const auto &a : w.checked) EXPECT_EQ(a.userid, "FALLBACK");
    const auto m = log.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "xcu_cimom_connect : util_get_xcu_credential  failed "),
              m.end());
}

TEST_F(ConnectLogic, SettingsFileReadableByOthersIsNotUsed) {
    w.credential_ok = false;
    // 0644 and 0640 let others or the group read the file; 0602 lets others only write it and is
    // refused as well. The trace prints these modes in decimal: 420, 416 and 386.
    for (mode_t mode : {0644, 0640, 0602}) {
        SCOPED_TRACE(mode);
        cache_clear();
        forget();
        write_settings("fallback_userid = FALLBACK\nfallback_password = Fb123456\n", mode);
        ASSERT_NE(connect(), nullptr);
        // A refused file leaves both values empty, and the client is still opened with them; the
        // connection does not end there.
        EXPECT_EQ(w.opened[0].userid, "");
        EXPECT_EQ(w.opened[0].password, "");
    }
    EXPECT_NE(log.text().find(
                  "settings file /etc/cim/zav/settings.conf is not private to root, not used"),
              std::string::npos);
}

TEST_F(ConnectLogic, OverlongFallbackValuesAreIgnored) {
    w.credential_ok = false;
    // NINECHARS has nine characters, one more than FALLBACK, which is accepted in the tests above.
    // Each value is judged on its own: the password of eight characters is kept although the user
    // name is dropped.
    write_settings("fallback_userid = NINECHARS\nfallback_password = Fb123456\n", 0600);
    ASSERT_NE(connect(), nullptr);
    EXPECT_EQ(w.opened[0].userid, "");
    EXPECT_EQ(w.opened[0].password, "Fb123456");
}

TEST_F(ConnectLogic, FailedClientZeroesTheStampAndTheNextCallSearchesAgain) {
    w.answering = {"5988/http"};
    ASSERT_NE(connect(), nullptr);
    forget();
    w.open_ok = false;
    // Ten seconds is well inside the window, so the cached entry is tried before the new search.
    // Both opens fail, yet the time stamp is zeroed only once, at the end.
    w.clock += 10;
    EXPECT_EQ(connect(), nullptr);
    EXPECT_EQ(status.rc, CMPI_RC_ERR_FAILED);
    // The cached entry was tried first, then a fresh search.
    ASSERT_EQ(w.opened.size(), 2u);
    EXPECT_EQ(w.stamps, std::vector<int>{1});
    EXPECT_EQ(cache_read(0).connected, 0);
    forget();
    w.open_ok = true;
    ASSERT_NE(connect(), nullptr);
    // The clock is still within 240 s of the first connect, so this credential request shows that
    // the failure really dropped the entry.
    EXPECT_EQ(w.credential_paths.size(), 1u);
    EXPECT_EQ(w.stamps, std::vector<int>{0});
    EXPECT_EQ(cache_read(0).connected, 1);
    EXPECT_EQ(cache_read(0).last_connect, long(w.clock));
}

TEST_F(ConnectLogic, DevicePathWithoutNodeDigitGivesNull) {
    // The last character must be a digit from 0 to 3. 4 and 9 are out of range, "/dev/ipmi" and
    // "/dev/ipmi0x" end in a letter, and the empty path has no last character.
    for (const char *dev : {"/dev/ipmi4", "/dev/ipmi", "/dev/ipmi9", "", "/dev/ipmi0x"}) {
        SCOPED_TRACE(dev);
        status = CMPIStatus{};
        EXPECT_EQ(connect(dev), nullptr);
        EXPECT_EQ(status.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    }
    EXPECT_EQ(util_cmciConnect("169.254.95.118", "169.254.95.120", nullptr, nullptr), nullptr);
    // The path is checked before anything else happens: no credential request, no client and no
    // change to the time stamp.
    EXPECT_TRUE(w.opened.empty());
    EXPECT_TRUE(w.credential_paths.empty());
    EXPECT_TRUE(w.stamps.empty());
}

TEST_F(ConnectLogic, LogLinesMaskThePassword) {
    write_file(XCU_PORT_FILE_PATH, "5988");
    ASSERT_NE(connect(), nullptr);
    // The port file decides the port, so no check runs between the lines. The comparison is exact,
    // including the trailing blank of the first line and the two blanks after "client".
    const std::vector<std::string> expected{
        "xcu_cimom_connect : util_get_xcu_credential from /dev/ipmi0 ",
        "xcu_cimom_connect :read http,5988",
        "xcu_cimom_connect : client  169.254.95.118, http,5988,USERID00,********",
    };
    EXPECT_EQ(log.messages(), expected);
    EXPECT_EQ(log.text().find("Pw0rdAbc"), std::string::npos);
}

// The node number is the last character of the device path: a two-digit
// device names the node of its last digit (and its fixed address).
TEST_F(ConnectLogic, NodeNumberIsTheLastCharacterOfTheDevicePath) {
    struct Case {
        const char *dev;
        int node;
        const char *fixed;
    };
    // The third part of the fixed address is 95 plus the node number: "/dev/ipmi13" gives node 3
    // and so 169.254.98.118. Nothing answers and SLP fails here, which is why the client is opened
    // at that address.
    for (Case c :
         {Case{"/dev/ipmi0", 0, "169.254.95.118"}, Case{"/dev/ipmi10", 0, "169.254.95.118"},
          Case{"/dev/ipmi13", 3, "169.254.98.118"}, Case{"ipmi2", 2, "169.254.97.118"},
          Case{"/dev/ipmi/1", 1, "169.254.96.118"}}) {
        SCOPED_TRACE(c.dev);
        cache_clear();
        forget();
        ASSERT_NE(connect(c.dev, "10.0.0.1"), nullptr);
        // The credential request gets the whole device path, not the node number: "/dev/ipmi10"
        // and "/dev/ipmi0" share a cache entry but are asked for separately.
        EXPECT_EQ(w.credential_paths, std::vector<std::string>{c.dev});
        ASSERT_EQ(w.opened.size(), 1u);
        EXPECT_EQ(w.opened[0].address, c.fixed);
        EXPECT_EQ(cache_read(c.node).connected, 1);
        for (int n = 0; n < 4; ++n) {
            if (n != c.node) {
                EXPECT_EQ(cache_read(n).connected, 0) << n;
            }
        }
    }
}

// Step 6.4, worked out from the text: SLP discovery over the host-side
// address fills the entry's address, and the HTTPS port it names is checked at
// that address; a failed discovery ends at the node's fixed address, whatever
// it left in the address buffer. The caller's address is 10.0.0.1.
TEST_F(ConnectLogic, SlpDiscoveryDecidesAddressPortAndScheme) {
    struct Case {
        const char *name;
        bool slp_ok, leaves_addr;
        const char *http, *https;
        std::vector<std::string> answering;
        const char *dev;
        std::vector<std::string> checks;  // "address port/scheme" in order
        const char *address, *port, *scheme;
    };
    // These prefixes show where each check was sent. The first two go to the caller's address, and
    // a third, if there is one, goes to the address that SLP found.
    const std::string a = "10.0.0.1 ";
    const std::string s = "169.254.200.7 ";
    const Case cases[] = {
        {"https port answers",
         true,
         false,
         "15988",
         "15989",
         {"15989/https"},
         "/dev/ipmi2",
         {a + "5989/https", a + "5988/http", s + "15989/https"},
         "169.254.200.7",
         "15989",
         "https"},
        {"https port refused: the http port",
         true,
         false,
         "15988",
         "15989",
         {"15988/http"},
         "/dev/ipmi2",
         {a + "5989/https", a + "5988/http", s + "15989/https"},
         "169.254.200.7",
         "15988",
         "http"},
        {"https port answers over http only: not taken",
         true,
         false,
         "15988",
         "15989",
         {"15989/http"},
         "/dev/ipmi2",
         {a + "5989/https", a + "5988/http", s + "15989/https"},
         "169.254.200.7",
         "15988",
         "http"},
        {"https port refused, no http port: empty port",
         true,
         false,
         "",
         "15989",
         {},
         "/dev/ipmi2",
         {a + "5989/https", a + "5988/http", s + "15989/https"},
         "169.254.200.7",
         "",
         "http"},
        {"no https port: no third check",
         true,
         false,
         "15988",
         "",
         {"15988/https"},
         "/dev/ipmi1",
         {a + "5989/https", a + "5988/http"},
         "169.254.200.7",
         "15988",
         "http"},
        {"failed discovery that left an address: node 2's fixed one",
         false,
         true,
         "",
         "",
         {},
         "/dev/ipmi2",
         {a + "5989/https", a + "5988/http"},
         "169.254.97.118",
         "5988",
         "http"},
        {"failed discovery on node 1",
         false,
         false,
         "",
         "",
         {},
         "/dev/ipmi1",
         {a + "5989/https", a + "5988/http"},
         "169.254.96.118",
         "5988",
         "http"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cache_clear();
        forget();
        w.slp_ok = c.slp_ok;
        w.slp_fail_leaves_addr = c.leaves_addr;
        // Differs from the fixed address of every node, so an address left behind by a failed
        // discovery would show up in the result.
        w.slp_addr = "169.254.200.7";
        w.slp_http = c.http;
        w.slp_https = c.https;
        w.answering = c.answering;
        ASSERT_NE(connect(c.dev, "10.0.0.1"), nullptr);
        std::vector<std::string> checks;
        for (const auto &k : w.checked) {
            checks.push_back(k.address + " " + k.port + "/" + k.scheme);
            EXPECT_EQ(k.userid, "USERID00");
            EXPECT_EQ(k.password, "Pw0rdAbc");
        }
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(w.slp_interfaces, std::vector<std::string>{"169.254.95.120"});
        ASSERT_EQ(w.opened.size(), 1u);
        EXPECT_EQ(w.opened[0].address, c.address);
        EXPECT_EQ(w.opened[0].port, c.port);
        EXPECT_EQ(w.opened[0].scheme, c.scheme);
        // The entry must hold the final choice, not a value tried on the way, because a later hit
        // opens its client from these fields alone.
        const xcu_conn_entry e = cache_read(node_number(c.dev));
        EXPECT_STREQ(e.address, c.address);
        EXPECT_STREQ(e.port, c.port);
        EXPECT_STREQ(e.scheme, c.scheme);
        EXPECT_EQ(e.connected, 1);
    }
}

// Step 2: a hit takes address, scheme, port and credentials from the entry (not
// from the caller), asks nothing, logs nothing and renews the time stamp.
TEST_F(ConnectLogic, CacheHitTakesEverythingFromTheEntryAndLogsNothing) {
    w.answering = {"5988/http"};
    ASSERT_NE(connect("/dev/ipmi1", "10.0.0.1"), nullptr);
    forget();
    log.clear();
    w.clock += 100;
    // Starts as a failure, so finding CMPI_RC_OK afterwards proves that the status was written
    // during the hit.
    status = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
    ASSERT_NE(connect("/dev/ipmi1", "10.0.0.2"), nullptr);
    EXPECT_EQ(status.rc, CMPI_RC_OK) << "the caller's status is handed to the client creation";
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].address, "10.0.0.1");
    EXPECT_EQ(w.opened[0].port, "5988");
    EXPECT_EQ(w.opened[0].scheme, "http");
    EXPECT_EQ(w.opened[0].userid, "USERID00");
    EXPECT_EQ(w.opened[0].password, "Pw0rdAbc");
    EXPECT_TRUE(w.checked.empty());
    EXPECT_TRUE(w.credential_paths.empty());
    EXPECT_TRUE(w.slp_interfaces.empty());
    EXPECT_EQ(w.stamps, std::vector<int>{0});
    EXPECT_TRUE(log.messages().empty());
}

// Steps 4 to 7: the log lines of a search, in their order (the scripted server
// check writes none of its own).
TEST_F(ConnectLogic, LogLinesOfASearchInTheirOrder) {
    // The fallback is available in every case, so the cases with a working credential request also
    // show that it is preferred to the settings file.
    write_settings("fallback_userid = FALLBACK\nfallback_password = Fb123456\n", 0600);
    struct Case {
        const char *name;
        bool credential_ok;
        const char *port_file;  // null: none
        std::vector<std::string> answering;
        const char *dev;
        std::vector<std::string> log;
    };
    // The "read" line appears only when the port file is accepted: 5989 produces it, 8080 does
    // not. Failed checks and a failed discovery add no line of their own.
    const Case cases[] = {
        {"credentials and the port file",
         true,
         "5989",
         {},
         "/dev/ipmi3",
         {"xcu_cimom_connect : util_get_xcu_credential from /dev/ipmi3 ",
          "xcu_cimom_connect :read https,5989",
          "xcu_cimom_connect : client  10.0.0.1, https,5989,USERID00,********"}},
        {"fallback and the checks",
         false,
         nullptr,
         {"5988/http"},
         "/dev/ipmi1",
         {"xcu_cimom_connect : util_get_xcu_credential from /dev/ipmi1 ",
          "xcu_cimom_connect : util_get_xcu_credential  failed ",
          "xcu_cimom_connect : client  10.0.0.1, http,5988,FALLBACK,********"}},
        {"nothing answers",
         true,
         "8080",
         {},
         "/dev/ipmi3",
         {"xcu_cimom_connect : util_get_xcu_credential from /dev/ipmi3 ",
          "xcu_cimom_connect : client  169.254.98.118, http,5988,USERID00,********"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cache_clear();
        forget();
        log.clear();
        remove_file(XCU_PORT_FILE_PATH);
        if (c.port_file)
            write_file(XCU_PORT_FILE_PATH, c.port_file);
        w.credential_ok = c.credential_ok;
        w.answering = c.answering;
        ASSERT_NE(connect(c.dev, "10.0.0.1"), nullptr);
        EXPECT_EQ(log.messages(), c.log);
        EXPECT_EQ(log.text().find("Pw0rdAbc"), std::string::npos);
        EXPECT_EQ(log.text().find("Fb123456"), std::string::npos);
    }
}

TEST_F(ConnectLogic, CallerStatusMayBeNull) {
    w.answering = {"5988/http"};
    CMCIClient *client = util_cmciConnect("10.0.0.1", "169.254.95.120", "/dev/ipmi0", nullptr);
    EXPECT_EQ(client, &dummy_client);
    w.open_ok = false;
    // One second later the entry is still valid, so the null status goes through the cached
    // attempt and then through the new search. The _dhcp call works on the same cache entry and
    // time stamp as the plain one.
    w.clock += 1;
    EXPECT_EQ(util_cmciConnect_dhcp("10.0.0.1", "169.254.95.120", "/dev/ipmi0", nullptr), nullptr);
    EXPECT_EQ(w.stamps, (std::vector<int>{0, 1}));
    EXPECT_EQ(cache_read(0).connected, 0);
}

// check_schema with a scripted client: what it asks (step 3), what it logs and
// writes (step 4), and the order of its releases (step 5).
struct Probe {
    bool open_ok = true;
    CMPIrc rc = CMPI_RC_OK;
    bool with_msg = false;
    bool with_enum = true;
    Attempt opened;
    std::string ns, cls;
    // Starts at a value check_schema should not pass, so the 0 expected later must come from the
    // call itself.
    CMPIFlags flags = 99;
    bool all_properties = false;
    std::vector<std::string> events;
};
Probe *probe = nullptr;

// The three release functions only write down their turn. The objects are static, so nothing is
// freed and each case can use them again.
CMPIStatus release_client(CMCIClient *) {
    probe->events.push_back("release client");
    return CMPIStatus{CMPI_RC_OK, nullptr};
}
CMPIStatus release_enum(CMPIEnumeration *) {
    probe->events.push_back("release enumeration");
    return CMPIStatus{CMPI_RC_OK, nullptr};
}
CMPIStatus release_msg(CMPIString *) {
    probe->events.push_back("release message");
    return CMPIStatus{CMPI_RC_OK, nullptr};
}
// Only the release entry of these two tables is filled in. Any other call through them would go to
// a null pointer.
CMPIStringFT probe_msg_ft{1, release_msg, nullptr, nullptr};
CMPIString probe_msg{const_cast<char *>("refused"), &probe_msg_ft};
CMPIEnumerationFT probe_enum_ft{1, release_enum, nullptr, nullptr, nullptr, nullptr};
CMPIEnumeration probe_enum{nullptr, &probe_enum_ft};

// Copies the names out during the call, since the object path belongs to the caller and need not
// outlive it. The status and the returned enumeration are set independently, so a case can have an
// error together with an enumeration to release.
CMPIEnumeration *probe_enum_instances(CMCIClient *, CMPIObjectPath *op, CMPIFlags flags,
                                      char **properties, CMPIStatus *rc) {
    probe->events.push_back("enumInstances");
    probe->ns = CMGetCharPtr(CMGetNameSpace(op, nullptr));
    probe->cls = CMGetCharPtr(CMGetClassName(op, nullptr));
    probe->flags = flags;
    probe->all_properties = properties == nullptr;
    if (rc)
        *rc = CMPIStatus{probe->rc, probe->with_msg ? &probe_msg : nullptr};
    return probe->with_enum ? &probe_enum : nullptr;
}

// Built by a function because just two entries are needed; the braces leave the others null.
CMCIClientFT probe_client_ft = [] {
    CMCIClientFT ft{};
    ft.release = release_client;
    ft.enumInstances = probe_enum_instances;
    return ft;
}();
CMCIClient probe_client{nullptr, &probe_client_ft};

CMCIClient *probe_open(const char *a, const char *s, const char *p, const char *u, const char *w,
                       CMPIStatus *rc) {
    probe->events.push_back("open");
    probe->opened = {a, s, p, u, w};
    if (!probe->open_ok) {
        // A failed open can still hand back a message, which then has to be released although
        // there is no client. That is the "no client" case.
        if (rc)
            *rc = CMPIStatus{CMPI_RC_ERR_FAILED, probe->with_msg ? &probe_msg : nullptr};
        return nullptr;
    }
    if (rc)
        *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return &probe_client;
}

TEST(CheckSchema, AsksLogsWritesAndReleasesInTheOrderOfItsSteps) {
    struct Case {
        const char *name;
        bool open_ok;
        CMPIrc rc;
        bool with_msg, with_enum;
        int result;
        std::vector<std::string> events;
        std::vector<std::string> log;
        const char *port_file;  // afterwards; it held "8080" before
    };
    // Every failure logs just these two lines; only a successful answer adds the "it is ok" line
    // between them, with the password masked.
    const std::vector<std::string> enter_out{"check_schema:enter ", "check_schema : out   000000"};
    // Releases run in the order enumeration, message, client, and leave out what was not handed
    // back. Only the "answer" case replaces the port file's 8080 with the port that was checked,
    // 15989.
    const Case cases[] = {
        {"answer",
         true,
         CMPI_RC_OK,
         false,
         true,
         0,
         {"open", "enumInstances", "release enumeration", "release client"},
         {"check_schema:enter ", "check_schema : it is ok 10.0.0.9:USERID00:********:15989:https ",
          "check_schema : out   000000"},
         "15989"},
        {"refused login",
         true,
         CMPI_RC_ERR_ACCESS_DENIED,
         true,
         false,
         1,
         {"open", "enumInstances", "release message", "release client"},
         enter_out,
         "8080"},
        {"failed with an enumeration",
         true,
         CMPI_RC_ERR_FAILED,
         true,
         true,
         1,
         {"open", "enumInstances", "release enumeration", "release message", "release client"},
         enter_out,
         "8080"},
        {"no client",
         false,
         CMPI_RC_OK,
         true,
         false,
         1,
         {"open", "release message"},
         enter_out,
         "8080"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        p.open_ok = c.open_ok;
        p.rc = c.rc;
        p.with_msg = c.with_msg;
        p.with_enum = c.with_enum;
        probe = &p;
        connect_seam().open_client = probe_open;
        write_file(XCU_PORT_FILE_PATH, "8080");
        DiagLog log;
        EXPECT_EQ(check_schema("10.0.0.9", "USERID00", "Pw0rdAbc", "15989", "https"), c.result);
        // The seam goes back to the real functions before probe is cleared, so probe_open cannot
        // be called with a null probe.
        reset_connect_seam();
        probe = nullptr;
        EXPECT_EQ(p.events, c.events);
        EXPECT_EQ(p.opened.address, "10.0.0.9");
        EXPECT_EQ(p.opened.scheme, "https");
        EXPECT_EQ(p.opened.port, "15989");
        EXPECT_EQ(p.opened.userid, "USERID00");
        EXPECT_EQ(p.opened.password, "Pw0rdAbc");
        // These fields are filled in by probe_enum_instances, which does not run when the open
        // fails.
        if (c.open_ok) {
            EXPECT_EQ(p.ns, "root/cimv2");
            EXPECT_EQ(p.cls, "CIM_SoftwareIdentity");
            EXPECT_EQ(p.flags, 0u);
            EXPECT_TRUE(p.all_properties);
        }
        EXPECT_EQ(log.messages(), c.log);
        EXPECT_EQ(log.text().find("Pw0rdAbc"), std::string::npos);
        // Compared as an optional, so a port file that has disappeared fails the test just as a
        // wrong port does.
        EXPECT_EQ(read_file(XCU_PORT_FILE_PATH), std::optional<std::string>(c.port_file));
    }
    remove_file(XCU_PORT_FILE_PATH);
}

}  // namespace
