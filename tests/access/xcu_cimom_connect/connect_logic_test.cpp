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

using namespace accesstest;
using namespace xcuaccess::internal;

namespace {

struct Attempt {
    std::string address, scheme, port, userid, password;
};

// What the scripted world answers and what it was asked.
struct World {
    time_t clock = 1800000000;
    bool credential_ok = true;
    std::vector<std::string> answering;  // "port/scheme" pairs the server check accepts
    bool slp_ok = false;
    std::string slp_addr = "169.254.95.118", slp_http, slp_https;
    bool open_ok = true;

    std::vector<Attempt> opened, checked;
    std::vector<std::string> credential_paths, slp_interfaces;
    std::vector<int> stamps;
};

World *world = nullptr;

CMCIClientFT dummy_ft{};
CMCIClient dummy_client{nullptr, &dummy_ft};

CMCIClient *fake_open(const char *a, const char *s, const char *p, const char *u, const char *w, CMPIStatus *rc) {
    world->opened.push_back({a, s, p, u, w});
    if (!world->open_ok) {
        if (rc) *rc = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
        return nullptr;
    }
    if (rc) *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return &dummy_client;
}

int fake_check(const char *a, const char *u, const char *w, const char *p, const char *s) {
    world->checked.push_back({a, s, p, u, w});
    for (const auto &ok : world->answering) {
        if (ok == std::string(p) + "/" + s) return 0;
    }
    return 1;
}

int fake_credential(char *u, char *w, const char *path) {
    world->credential_paths.push_back(path);
    if (!world->credential_ok) return -1;
    std::memcpy(u, "USERID00", 8);
    std::memcpy(w, "Pw0rdAbc", 8);
    return 0;
}

int fake_slp(const char *ifs, char *addr, int addr_size, char *http, int port_size, char *https) {
    world->slp_interfaces.push_back(ifs ? ifs : "(null)");
    if (!world->slp_ok) return -1;
    xcu_strcopy(addr, size_t(addr_size), world->slp_addr);
    xcu_strcopy(http, size_t(port_size), world->slp_http);
    xcu_strcopy(https, size_t(port_size), world->slp_https);
    return 0;
}

int fake_stamp(int mode) {
    world->stamps.push_back(mode);
    return 0;
}

time_t fake_now() { return world->clock; }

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
        cache_clear();
        remove_file(XCU_PORT_FILE_PATH);
        remove_file(XCU_SETTINGS_PATH);
    }
    void TearDown() override {
        reset_connect_seam();
        world = nullptr;
    }

    CMCIClient *connect(const char *dev = "/dev/ipmi0", const char *addr = "169.254.95.118") {
        return util_cmciConnect(addr, "169.254.95.120", dev, &status);
    }
    // Forget what was asked so far.
    void forget() {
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
    for (Case c : {Case{100, true}, Case{239, true}, Case{240, false}}) {
        SCOPED_TRACE(c.later);
        cache_write(0, [] {
            xcu_conn_entry e = cache_read(0);
            e.last_connect = 1800000000;
            return e;
        }());
        forget();
        w.clock = 1800000000 + c.later;
        ASSERT_NE(connect(), nullptr);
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
        const Attempt &a = w.opened.back();
        EXPECT_EQ(a.address, "169.254.95.118");
        EXPECT_EQ(a.scheme, "https");
        EXPECT_EQ(a.port, "5989");
        EXPECT_EQ(a.userid, "USERID00");
        EXPECT_EQ(a.password, "Pw0rdAbc");
    }
}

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
        {"port file 5989 with more", "59891\n", {}, false, "", "", "/dev/ipmi0", {}, "10.0.0.1", "5989", "https"},
        {"port file 8080 ignored", "8080", {"5989/https"}, false, "", "", "/dev/ipmi0", {"5989/https"},
         "10.0.0.1", "5989", "https"},
        {"empty port file", "", {"5988/http"}, false, "", "", "/dev/ipmi0", {"5989/https", "5988/http"},
         "10.0.0.1", "5988", "http"},
        {"slp https", nullptr, {"15989/https"}, true, "15988", "15989", "/dev/ipmi1",
         {"5989/https", "5988/http", "15989/https"}, "169.254.95.118", "15989", "https"},
        {"slp https refused: slp http", nullptr, {}, true, "15988", "15989", "/dev/ipmi1",
         {"5989/https", "5988/http", "15989/https"}, "169.254.95.118", "15988", "http"},
        {"slp http only", nullptr, {}, true, "15988", "", "/dev/ipmi1", {"5989/https", "5988/http"},
         "169.254.95.118", "15988", "http"},
        {"nothing answers on node 3", nullptr, {}, false, "", "", "/dev/ipmi3", {"5989/https", "5988/http"},
         "169.254.98.118", "5988", "http"},
        {"nothing answers on node 0", "8080", {}, false, "", "", "/dev/ipmi0", {"5989/https", "5988/http"},
         "169.254.95.118", "5988", "http"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cache_clear();
        forget();
        remove_file(XCU_PORT_FILE_PATH);
        if (c.port_file) write_file(XCU_PORT_FILE_PATH, c.port_file);
        w.answering = c.answering;
        w.slp_ok = c.slp_ok;
        w.slp_http = c.slp_http;
        w.slp_https = c.slp_https;
        ASSERT_NE(connect(c.dev, "10.0.0.1"), nullptr);
        std::vector<std::string> checks;
        for (const auto &a : w.checked) checks.push_back(a.port + "/" + a.scheme);
        EXPECT_EQ(checks, c.checks);
        ASSERT_EQ(w.opened.size(), 1u);
        EXPECT_EQ(w.opened[0].address, c.address);
        EXPECT_EQ(w.opened[0].port, c.port);
        EXPECT_EQ(w.opened[0].scheme, c.scheme);
    }
}

TEST_F(ConnectLogic, SlpRunsOverTheHostSideAddress) {
    ASSERT_NE(connect(), nullptr);
    EXPECT_EQ(w.slp_interfaces, std::vector<std::string>{"169.254.95.120"});
}

TEST_F(ConnectLogic, FailedCredentialRequestUsesTheFallbackOfTheSettingsFile) {
    w.credential_ok = false;
    w.answering = {"5988/http"};
    write_settings("# fallback\nfallback_userid = FALLBACK\nfallback_password=Fb123456\n", 0600);
    ASSERT_NE(connect(), nullptr);
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0].userid, "FALLBACK");
    EXPECT_EQ(w.opened[0].password, "Fb123456");
    for (const auto &a : w.checked) EXPECT_EQ(a.userid, "FALLBACK");
    const auto m = log.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "xcu_cimom_connect : util_get_xcu_credential  failed "), m.end());
}

TEST_F(ConnectLogic, SettingsFileReadableByOthersIsNotUsed) {
    w.credential_ok = false;
    for (mode_t mode : {0644, 0640, 0602}) {
        SCOPED_TRACE(mode);
        cache_clear();
        forget();
        write_settings("fallback_userid = FALLBACK\nfallback_password = Fb123456\n", mode);
        ASSERT_NE(connect(), nullptr);
        EXPECT_EQ(w.opened[0].userid, "");
        EXPECT_EQ(w.opened[0].password, "");
    }
    EXPECT_NE(log.text().find("settings file /etc/cim/zav/settings.conf is not private to root, not used"),
              std::string::npos);
}

TEST_F(ConnectLogic, OverlongFallbackValuesAreIgnored) {
    w.credential_ok = false;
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
    EXPECT_EQ(w.credential_paths.size(), 1u);
    EXPECT_EQ(w.stamps, std::vector<int>{0});
    EXPECT_EQ(cache_read(0).connected, 1);
    EXPECT_EQ(cache_read(0).last_connect, long(w.clock));
}

TEST_F(ConnectLogic, DevicePathWithoutNodeDigitGivesNull) {
    for (const char *dev : {"/dev/ipmi4", "/dev/ipmi", "/dev/ipmi9", "", "/dev/ipmi0x"}) {
        SCOPED_TRACE(dev);
        status = CMPIStatus{};
        EXPECT_EQ(connect(dev), nullptr);
        EXPECT_EQ(status.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    }
    EXPECT_EQ(util_cmciConnect("169.254.95.118", "169.254.95.120", nullptr, nullptr), nullptr);
    EXPECT_TRUE(w.opened.empty());
    EXPECT_TRUE(w.credential_paths.empty());
    EXPECT_TRUE(w.stamps.empty());
}

TEST_F(ConnectLogic, LogLinesMaskThePassword) {
    write_file(XCU_PORT_FILE_PATH, "5988");
    ASSERT_NE(connect(), nullptr);
    const std::vector<std::string> expected{
        "xcu_cimom_connect : util_get_xcu_credential from /dev/ipmi0 ",
        "xcu_cimom_connect :read http,5988",
        "xcu_cimom_connect : client  169.254.95.118, http,5988,USERID00,********",
    };
    EXPECT_EQ(log.messages(), expected);
    EXPECT_EQ(log.text().find("Pw0rdAbc"), std::string::npos);
}

}  // namespace
