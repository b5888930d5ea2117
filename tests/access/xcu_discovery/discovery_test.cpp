// Controller SLP discovery against the simulated XCUs of a scenario: each
// test searches over one host-side address, so it reaches only that link's XCU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "xcu/paths.h"
#include "xcuaccess/xcu_discovery.h"

namespace {

// Runs the discovery functions against simulated XCUs and checks return codes, buffers, printed
// lines and the request logs of the simulated agents. The host address passed in selects the link
// and so the XCU that can answer. A full discovery first searches for a service URL, then asks
// that URL for its attributes, and the captured output shows both steps in order. The fault tests
// at the end expect a different scenario behind the same addresses. Files are read whole, and a
// file that can't be opened reads as an empty text.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the service agent of node i was sent (its request log).
std::string agent_log(int node) {
    // Without XCU_SIM_DIR the simulator's directory is /run/xcusim, so node 0 logs to
    // /run/xcusim/xcuslpd.0.log.
    const char *sim = std::getenv("XCU_SIM_DIR");
    return read_file(std::string(sim != nullptr ? sim : "/run/xcusim") + "/xcuslpd." +
                     std::to_string(node) + ".log");
}

// Holds copies of the buffers, so a result stays usable after the arrays inside discover are gone.
struct Found {
    int rc;
    std::string addr, http, https;
};

// Hands the discovery buffers eight bytes larger than XCU_TEXT_LEN, but tells it only addr_size
// and port_size. Since the guard is read at index addr_size, that size must stay below
// XCU_TEXT_LEN + 8.
Found discover(const char *if_list, int addr_size = XCU_TEXT_LEN, int port_size = XCU_TEXT_LEN) {
    char addr[XCU_TEXT_LEN + 8];
    char http[XCU_TEXT_LEN + 8];
    char https[XCU_TEXT_LEN + 8];
    // The address is filled with '#', so the discovery itself has to terminate it, even when it
    // fails. The ports start as zeros, because a search that finds no XCU may never get as far as
    // writing them.
    std::fill(std::begin(addr), std::end(addr), '#');
    std::fill(std::begin(http), std::end(http), '\0');
    std::fill(std::begin(https), std::end(https), '\0');
    int rc = util_init_slp_discovery(if_list, addr, addr_size, http, port_size, https);
    EXPECT_EQ(addr[addr_size], '#') << "nothing past the address buffer";
    return Found{rc, addr, http, https};
}

TEST(SlpDiscovery, FirstGenerationGivesAddressAndBothPorts) {
    testing::internal::CaptureStdout();
    Found f = discover("169.254.95.120");
    // Four lines give the whole course: the URL and the last call of the service search, then the
    // list and the last call of the attribute search. No second service search follows once the
    // first has found an XCU.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_slp_srv_callback:  service:management-hardware.ZAV:xcu://169.254.95.118  \n"
              "util_slp_srv_callback:  (null)  \n"
              "util_attr_callback attrlist: (cimxml-port-https=5989),(cimxml-port-http=5988)  \n"
              "util_attr_callback attrlist: (null)  \n");
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.addr, "169.254.95.118");
    EXPECT_EQ(f.https, "5989");
    EXPECT_EQ(f.http, "5988");
}

TEST(SlpDiscovery, SecondGenerationIsFoundBySecondSearchWithColonPorts) {
    testing::internal::CaptureStdout();
    Found f = discover("169.254.96.120");
    // The first service search ends with nothing but its last call; only then does the second one
    // find the xcu2 URL. The single blank before the line end shows that the attributes went
    // through util_attr_callback_2.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_slp_srv_callback:  (null)  \n"
              "util_slp_srv_callback:  service:management-hardware.ZAV:xcu2://169.254.96.118  \n"
              "util_slp_srv_callback:  (null)  \n"
              "util_attr_callback attrlist: "
              "(cimxml-http=http:5988:/cimom),(cimxml-https=https:5989:/cimom) \n"
              "util_attr_callback attrlist: (null) \n");
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.addr, "169.254.96.118");
    EXPECT_EQ(f.https, "5989");
    EXPECT_EQ(f.http, "5988");
}

TEST(SlpDiscovery, HttpOnlyAttributesSucceedWithAnEmptyHttpsPort) {
    testing::internal::CaptureStdout();
    Found f = discover("169.254.97.120");
    testing::internal::GetCapturedStdout();
    // A missing https port is not an error: the result is 0, and the caller has to look for the
    // empty string.
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.addr, "169.254.97.118");
    EXPECT_EQ(f.http, "5988");
    EXPECT_EQ(f.https, "");
}

TEST(SlpDiscovery, UrlOutsideLinkLocalIsNotFound) {
    testing::internal::CaptureStdout();
    Found f = discover("169.254.98.120");
    EXPECT_EQ(f.rc, -1);
    // The buffer was filled with '#' beforehand, so an empty string shows that the discovery
    // clears it on failure.
    EXPECT_EQ(f.addr, "");
    EXPECT_EQ(f.http, "");
    std::string out = testing::internal::GetCapturedStdout();
    // The answer did arrive and was printed; it was dropped for its address, and so no attribute
    // search was started.
    EXPECT_NE(out.find("xcu://10.1.2.3"), std::string::npos) << out;
    EXPECT_EQ(out.find("attrlist"), std::string::npos) << "no attribute search";
}

TEST(SlpDiscovery, SearchOverOneLinkReachesOnlyThatXcu) {
    // The logs may hold requests from earlier searches, so the other nodes are compared with their
    // state just before this one instead of with an empty log.
    const std::string before1 = agent_log(1), before2 = agent_log(2), before3 = agent_log(3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(discover("169.254.95.120").rc, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(agent_log(1), before1);
    EXPECT_EQ(agent_log(2), before2);
    EXPECT_EQ(agent_log(3), before3);
    // The retransmission names the XCU that answered, and the XCU then keeps quiet.
    EXPECT_NE(
        agent_log(0).find("prlist \"169.254.95.118\": own address in the previous-responder list"),
        std::string::npos);
}

TEST(SlpDiscovery, AddressOnlyDiscoveryNeedsAnInterfaceList) {
    char addr[XCU_TEXT_LEN] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(util_xcu_addr_slp_discovery("169.254.96.120", addr, sizeof addr), 0);
    EXPECT_STREQ(addr, "169.254.96.118");
    // A null list is refused here, whereas util_init_slp_discovery accepts one and searches node
    // 0's link.
    EXPECT_EQ(util_xcu_addr_slp_discovery(nullptr, addr, sizeof addr), -1);
    EXPECT_EQ(util_xcu_addr_slp_discovery("169.254.98.120", addr, sizeof addr), -1);
    char small[10];
    std::fill(std::begin(small), std::end(small), '#');
    EXPECT_EQ(util_xcu_addr_slp_discovery("169.254.95.120", small, 8), 0);
    EXPECT_STREQ(small, "169.254");
    EXPECT_EQ(small[8], '#');
    testing::internal::GetCapturedStdout();
}

TEST(SlpDiscovery, NoInterfaceListSearchesEveryLink) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(util_find_service(nullptr, "service:management-hardware.ZAV"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    for (const char *url : {"xcu://169.254.95.118  \n", "xcu2://169.254.96.118  \n",
                            "xcu://169.254.97.118  \n", "xcu://10.1.2.3  \n"}) {
        EXPECT_NE(out.find(url), std::string::npos) << url << " in " << out;
    }
    // The leading line end makes sure that the last call has a line of its own after all the URLs.
    EXPECT_TRUE(out.ends_with("\nutil_slp_srv_callback:  (null)  \n")) << out;
}

// Without an interface list the discovery searches the host side of node 0's
// link, and only there; an empty list counts as none.
TEST(SlpDiscovery, NoInterfaceListMeansNodeZerosLink) {
    // The cast gives both elements the same type; from a bare nullptr and a string literal the
    // list's type could not be deduced.
    for (const char *if_list : {static_cast<const char *>(nullptr), ""}) {
        const std::string before1 = agent_log(1), before2 = agent_log(2), before3 = agent_log(3);
        testing::internal::CaptureStdout();
        Found f = discover(if_list);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(f.rc, 0);
        EXPECT_EQ(f.addr, "169.254.95.118");
        EXPECT_EQ(f.https, "5989");
        EXPECT_EQ(f.http, "5988");
        EXPECT_EQ(agent_log(1), before1);
        EXPECT_EQ(agent_log(2), before2);
        EXPECT_EQ(agent_log(3), before3);
    }
}

// Two XCUs answer: the URL reported last wins, and the ports are those of
// that XCU alone, since the attribute search names its whole URL.
TEST(SlpDiscovery, WithTwoAnswersThePortsFollowTheUrlThatWon) {
    testing::internal::CaptureStdout();
    // Two host addresses, separated by a comma, make one search run over both links.
    Found f = discover("169.254.95.120,169.254.97.120");
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t first = out.find("xcu://169.254.95.118  \n"),
                 second = out.find("xcu://169.254.97.118  \n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.addr, first < second ? "169.254.97.118" : "169.254.95.118") << out;
    EXPECT_EQ(f.http, "5988");
    EXPECT_EQ(f.https, f.addr == "169.254.95.118" ? "5989" : "") << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5)
        << "two URLs, a last call, one attribute list, a last call";
}

TEST(SlpDiscovery, PortBuffersMayBeLeftOut) {
    char addr[XCU_TEXT_LEN] = {};
    char https[XCU_TEXT_LEN] = {};
    testing::internal::CaptureStdout();
    // Leaves out the http buffer on a first-generation XCU although a size is still passed; the
    // call further down leaves out https on a second-generation one. The port that is still asked
    // for must arrive in both.
    EXPECT_EQ(
        util_init_slp_discovery("169.254.95.120", addr, sizeof addr, nullptr, XCU_TEXT_LEN, https),
        0);
    EXPECT_STREQ(addr, "169.254.95.118");
    EXPECT_STREQ(https, "5989");
    char http[XCU_TEXT_LEN] = {};
    EXPECT_EQ(
        util_init_slp_discovery("169.254.96.120", addr, sizeof addr, http, XCU_TEXT_LEN, nullptr),
        0);
    EXPECT_STREQ(addr, "169.254.96.118");
    EXPECT_STREQ(http, "5988");
    testing::internal::GetCapturedStdout();
}

// The probe's searches: the requests reach the XCU as multicast, and an
// attribute search prints with the first generation's line whatever the XCU's
// generation; without a list every link is asked.
TEST(SlpDiscovery, ProbeSearchesPrintWhatTheXcusAnswer) {
    testing::internal::CaptureStdout();
    // The type is given without the "service:" prefix, yet the URL that comes back carries it.
    EXPECT_EQ(util_find_service("169.254.95.120", "management-hardware.ZAV:xcu"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_slp_srv_callback:  service:management-hardware.ZAV:xcu://169.254.95.118  \n"
              "util_slp_srv_callback:  (null)  \n");
    // The empty prlist marks a first request, sent before any XCU was known to have answered.
    EXPECT_NE(agent_log(0).find(
                  " multicast SrvRqst \"management-hardware.ZAV:xcu\" prlist \"\": SrvRply"),
              std::string::npos);

    testing::internal::CaptureStdout();
    // The request goes out on every link, but only the XCU that owns the URL answers. Its
    // colon-style list is printed with two blanks at the end, which is the mark of
    // util_attr_callback.
    EXPECT_EQ(util_find_attr(nullptr, "service:management-hardware.ZAV:xcu2://169.254.96.118"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_attr_callback attrlist: "
              "(cimxml-http=http:5988:/cimom),(cimxml-https=https:5989:/cimom)  \n"
              "util_attr_callback attrlist: (null)  \n");

    testing::internal::CaptureStdout();
    // Asks on node 0's link for a URL that belongs to another XCU. The result is still 0 with only
    // the last call printed: 0 means that the search ran, not that something was found.
    EXPECT_EQ(
        util_find_attr("169.254.95.120", "service:management-hardware.ZAV:xcu2://169.254.96.118"),
        0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "util_attr_callback attrlist: (null)  \n");
}

TEST(SlpDiscovery, SetUpFailuresAreReported) {
    testing::internal::CaptureStdout();
    // The empty list goes to the SLP library as it is and is refused there, whereas the full
    // discovery treats it like no list.
    EXPECT_EQ(util_find_service("", "management-hardware.ZAV:xcu"), -1);
    EXPECT_EQ(util_find_attr("", "service:management-hardware.ZAV:xcu://169.254.95.118"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SLPAssociateIFList fail :  \nSLPAssociateIFList fail :  \n");
}

TEST(SlpDiscovery, CallbacksWriteTheDiagnosticLog) {
    // The flag file switches the log on. The temporary stream is closed at the end of this
    // statement, so the file exists before the first search starts.
    std::ofstream(XCU_DIAG_LOG_FLAG_PATH).put('\n');
    // An old log would let the searches below match lines from an earlier run.
    std::remove(XCU_DIAG_LOG_PATH);
    testing::internal::CaptureStdout();
    discover("169.254.95.120");
    discover("169.254.96.120");
    char addr[XCU_TEXT_LEN] = {};
    util_xcu_addr_slp_discovery("169.254.95.120", addr, sizeof addr);
    util_usb_ip_attr_callback(nullptr, "(usb-ip-address=169.254.95.118)", SLP_OK, addr);
    testing::internal::GetCapturedStdout();
    // Taken away before the checks, so the tests that follow run without the log even if a check
    // here fails.
    std::remove(XCU_DIAG_LOG_FLAG_PATH);
    const std::string log = read_file(XCU_DIAG_LOG_PATH);
    // Each text starts with a blank and ends with the line end, so whatever comes before it on the
    // log line is not compared. The "out is" line names the https port first, then http.
    for (const char *line :
         {" util_slp_srv_callback  service:management-hardware.ZAV:xcu://169.254.95.118\n",
          " util_slp_srv_callback  (null)\n",
          " util_attr_callback attrlist (cimxml-port-https=5989),(cimxml-port-http=5988)\n",
          " util_attr_callback  out is 5989  ,5988\n", " slp xcu ip is  169.254.95.118\n",
          " util_attr_callback attrlist "
          "(cimxml-http=http:5988:/cimom),(cimxml-https=https:5989:/cimom)\n",
          " util_attr_callback attrlist (usb-ip-address=169.254.95.118)\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
}

// On the scenario slp_discovery_faults.json.
TEST(SlpDiscoveryFaults, SilentXcuMeansNotFound) {
    testing::internal::CaptureStdout();
    Found f = discover("169.254.95.120");
    // Two last calls without a URL: after the first search stays empty the second generation is
    // searched too, and only then does the discovery give up.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_slp_srv_callback:  (null)  \nutil_slp_srv_callback:  (null)  \n");
    EXPECT_EQ(f.rc, -1);
    EXPECT_EQ(f.addr, "");
}

TEST(SlpDiscoveryFaults, MalformedServiceReplyIsDropped) {
    testing::internal::CaptureStdout();
    Found f = discover("169.254.96.120");
    // The same output as for a silent XCU: a malformed reply never reaches the callback, so a
    // caller can't tell the two cases apart.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_slp_srv_callback:  (null)  \nutil_slp_srv_callback:  (null)  \n");
    EXPECT_EQ(f.rc, -1);
}

TEST(SlpDiscoveryFaults, MalformedAttributeReplyFailsButKeepsTheAddress) {
    testing::internal::CaptureStdout();
    Found f = discover("169.254.97.120");
    std::string out = testing::internal::GetCapturedStdout();
    // The service search had already delivered the address when the attribute search failed. A
    // filled address is therefore no sign of success; only the return code is.
    EXPECT_EQ(f.rc, -1);
    EXPECT_EQ(f.addr, "169.254.97.118");
    EXPECT_EQ(out.find("cimxml"), std::string::npos) << out;
}

TEST(SlpDiscoveryFaults, LongValuesAreCutToTheCallersBuffers) {
    testing::internal::CaptureStdout();
    // The URL is cut to 99 characters, which the XCU then no longer knows.
    Found f = discover("169.254.98.120", 12, 10);
    EXPECT_EQ(f.rc, -1);
    EXPECT_EQ(f.addr, "169.254.98.");
    Found g = discover("169.254.98.120");
    EXPECT_EQ(g.addr, "169.254.98.118:5989");
    // The ports themselves, through the attribute search of the full URL.
    EXPECT_EQ(util_find_attr("169.254.98.120",
                             "service:management-hardware.ZAV:xcu://169.254.98.118:5989/"
                             "a-path-long-enough-to-cut-the-url-buffer-of-one-hundred-bytes"),
              0);
    std::string out = testing::internal::GetCapturedStdout();
    // The callback prints the list as received, so the long port shows in full here, although a
    // port buffer would hold only its beginning.
    EXPECT_NE(out.find("(cimxml-port-https=59890000000000000000001)"), std::string::npos) << out;
}

}  // namespace
