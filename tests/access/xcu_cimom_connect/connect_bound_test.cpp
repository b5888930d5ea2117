// The bound on the whole search of a connection (connect_search_seconds of
// the settings file, 120 s by default): the probes keep their order, the
// search stops at the first one still running when the bound runs out, and
// no client is handed out then. Waits are scaled a thousandfold in this host;
// the time interposer's trace shows the bound the search asked for.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "clock_trace.h"
#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcu_cimom_connect/conn_cache.h"
#include "xcu_cimom_connect/connect_seam.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/xcu_cimom_connect.h"

using namespace xcu::test;
using namespace xcu::access;

namespace {

const char *const kClockTrace = xcu::test::trace_clock_to("/tmp/connect_bound_clock_trace");

// Probes that fail at once, or hang until the test releases them.
struct Script {
    std::vector<std::string> hanging;  // "port/scheme", or "slp"
    bool slp_finds = false;            // SLP names https port 5990
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::string> asked;
    size_t ended = 0;
    std::vector<int> stamps;
    int opened = 0;

    // Records the probe, hangs when it is to hang; whether SLP finds the XCU.
    bool ask(const std::string &probe) {
        std::unique_lock<std::mutex> hold(lock);
        asked.push_back(probe);
        if (std::find(hanging.begin(), hanging.end(), probe) != hanging.end()) {
            changed.wait(hold, [this] { return released; });
        }
        ++ended;
        changed.notify_all();
        return slp_finds;
    }
    // Lets the hung probes go and waits until they have left the script.
    void release() {
        std::unique_lock<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
        changed.wait(hold, [this] { return ended == asked.size(); });
    }
};

Script *script = nullptr;

int scripted_check(const char *, const char *, const char *, const char *p, const char *s) {
    script->ask(std::string(p) + "/" + s);
    return 1;
}

int scripted_slp(const char *, char *addr, int addr_size, char *http, int port_size, char *https) {
    if (!script->ask("slp")) {
        return -1;
    }
    xcu_strcopy(addr, size_t(addr_size), "169.254.95.118");
    xcu_strcopy(http, size_t(port_size), "5988");
    xcu_strcopy(https, size_t(port_size), "5990");
    return 0;
}

int failed_credential(char *, char *, const char *) { return -1; }

CMCIClientFT dummy_ft{};
CMCIClient dummy_client{nullptr, &dummy_ft};

CMCIClient *counted_open(const char *, const char *, const char *, const char *, const char *,
                         CMPIStatus *rc) {
    ++script->opened;
    if (rc != nullptr) {
        *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    }
    return &dummy_client;
}

int recorded_stamp(int mode) {
    script->stamps.push_back(mode);
    return 0;
}

class SearchBound : public testing::Test {
   protected:
    void SetUp() override {
        cache_clear();
        remove_file(XCU_PORT_FILE_PATH);
        remove_file(XCU_SETTINGS_PATH);
    }
    void TearDown() override {
        reset_connect_seam();
        remove_file(XCU_SETTINGS_PATH);
    }

    static CMCIClient *connect(CMPIStatus *rc) {
        return util_cmciConnect("127.0.0.1", "127.0.0.1", "/dev/ipmi0", rc);
    }
};

// Each case: which probe hangs, and what was asked before the search gave up.
TEST_F(SearchBound, StopsAtTheFirstProbeStillRunningInTheOrderOfProbes) {
    struct Case {
        std::vector<std::string> hanging;
        bool slp_finds;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {{"5989/https"}, false, {"5989/https"}},
        {{"5988/http"}, false, {"5989/https", "5988/http"}},
        {{"slp"}, false, {"5989/https", "5988/http", "slp"}},
        {{"5990/https"}, true, {"5989/https", "5988/http", "slp", "5990/https"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked.back());
        Script s;
        s.hanging = c.hanging;
        s.slp_finds = c.slp_finds;
        script = &s;
        ConnectSeam &seam = connect_seam();
        seam.check_server = scripted_check;
        seam.slp_discovery = scripted_slp;
        seam.fetch_credential = failed_credential;
        seam.open_client = counted_open;
        seam.update_stamp = recorded_stamp;
        cache_clear();
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        const auto waits =
            traced_waits(kClockTrace, "ppoll", [&] { EXPECT_EQ(connect(&rc), nullptr); });
        EXPECT_EQ(rc.rc, CMPI_RC_ERR_FAILED);
        ASSERT_FALSE(waits.empty());
        EXPECT_EQ(waits.front(), 120'000'000'000LL) << "the default bound";
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            EXPECT_EQ(s.asked, c.asked);
        }
        EXPECT_EQ(s.opened, 0) << "no client after the bound";
        EXPECT_EQ(s.stamps, std::vector<int>{1}) << "the map's time stamp is zeroed";
        EXPECT_EQ(cache_read(0).connected, 0);
        s.release();  // the dropped probe ends; what it found is not used
        reset_connect_seam();
    }
}

// Accepts connections on 127.0.0.1 and never answers. It is never closed:
// the probe the search left running stays blocked until the process ends.
class SilentServer {
   public:
    explicit SilentServer(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 16) == 0;
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    bool ok() const { return ok_; }

   private:
    int fd_;
    bool ok_ = false;
};

// The real server check against a CIM server that never answers: the first
// probe holds the search for the bound of the settings file, and nothing is
// handed out; the port file stays as it was.
TEST_F(SearchBound, AServerThatNeverAnswersHoldsTheSearchForTheBoundOnly) {
    static const SilentServer https(5989), http(5988);
    ASSERT_TRUE(https.ok() && http.ok());
    write_file(XCU_SETTINGS_PATH, "connect_search_seconds = 30\n");
    chmod(XCU_SETTINGS_PATH, 0600);
    write_file(XCU_DIAG_LOG_FLAG_PATH, "");
    remove_file(XCU_DIAG_LOG_PATH);
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    const auto waits =
        traced_waits(kClockTrace, "ppoll", [&] { EXPECT_EQ(connect(&rc), nullptr); });
    EXPECT_EQ(rc.rc, CMPI_RC_ERR_FAILED);
    EXPECT_FALSE(exists(XCU_PORT_FILE_PATH));
    const std::string log = read_file(XCU_DIAG_LOG_PATH).value_or("");
    EXPECT_NE(log.find("xcu_cimom_connect : no CIM port answered within 30 s "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("xcu_cimom_connect : client "), std::string::npos) << log;
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), 30'000'000'000LL);
    remove_file(XCU_DIAG_LOG_FLAG_PATH);
}

}  // namespace

// The probe a search left behind may still be running when the tests end:
// the process ends without running the libraries' exit handlers under it.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(failed);
}
