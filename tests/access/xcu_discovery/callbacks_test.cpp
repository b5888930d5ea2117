// The discovery's SLP callbacks: what they print, which values they keep, and
// that nothing lands beyond a buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xcuaccess/xcu_discovery.h"

namespace {

// Calls the SLP callbacks directly with hand-made answers, without any network, and checks their
// output, their result and the buffers behind the cookie pointer. The attribute callbacks fill a
// slp_ports, the other two a plain character buffer that has to be large enough for the callback's
// fixed limit. State lives only in that cookie, so a test plays a search with several answers by
// passing the same one again. Guard characters after a buffer, or different digits in neighbouring
// fields, show a copy that runs too far.
struct PortCase {
    const char *list;
    const char *https;
    const char *http;
};

// Starts from zeroed ports, so an empty string in the result means that the callback stored
// nothing or an empty value. It also checks that the callback returns SLP_TRUE, which asks the SLP
// library to go on with further answers, whatever the error code was.
slp_ports run_attr(SLPAttrCallback *cb, const char *list, SLPError err = SLP_OK) {
    slp_ports p{};
    EXPECT_EQ(cb(nullptr, list, err, &p), SLP_TRUE);
    return p;
}

TEST(AttrCallback, FirstGenerationPortsInEitherOrder) {
    // The value runs from "=" to the closing parenthesis, so 15989 is taken whole. A name without
    // "=" yields nothing, and neither does the colon form of the second generation.
    const std::vector<PortCase> cases = {
        {"(cimxml-port-https=5989),(cimxml-port-http=5988)", "5989", "5988"},
        {"(cimxml-port-http=5988),(cimxml-port-https=5989)", "5989", "5988"},
        {"(cimxml-port-https=5989)", "5989", ""},
        {"(cimxml-port-http=5988)", "", "5988"},
        {"(cimxml-port-https=),(cimxml-port-http=5988)", "", "5988"},
        {"(x=1),(cimxml-port-https=15989),(y=2),(cimxml-port-http=15988)", "15989", "15988"},
        {"cimxml-port-https,cimxml-port-http", "", ""},
        {"(cimxml-https=https:5989:/cimom)", "", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        slp_ports p = run_attr(util_attr_callback, c.list);
        EXPECT_STREQ(p.https_port, c.https) << c.list;
        EXPECT_STREQ(p.http_port, c.http) << c.list;
    }
}

TEST(AttrCallback, SecondGenerationPortsBetweenColons) {
    // The port is what stands between two colons: "https:5989:/cimom" gives 5989, and ":5988:"
    // works without a scheme. "https:5989" has no second colon and gives nothing.
    const std::vector<PortCase> cases = {
        {"(cimxml-https=https:5989:/cimom),(cimxml-http=http:5988:/cimom)", "5989", "5988"},
        {"(cimxml-http=http:5988:/cimom),(cimxml-https=https:5989:/cimom)", "5989", "5988"},
        {"(cimxml-http=:5988:)", "", "5988"},
        {"(cimxml-https=https:5989)", "", ""},
        {"(cimxml-port-https=5989)", "", ""},
    };
    for (const auto &c : cases) {
        slp_ports p = run_attr(util_attr_callback_2, c.list);
        EXPECT_STREQ(p.https_port, c.https) << c.list;
        EXPECT_STREQ(p.http_port, c.http) << c.list;
    }
}

TEST(AttrCallback, PortValuesAreCutToTheirBuffers) {
    const std::string n_minus_1(XCU_TEXT_LEN - 1, '7');
    // One length that just fits with its terminator and two that don't; all three must end as the
    // same XCU_TEXT_LEN - 1 digits.
    for (size_t len : {size_t(XCU_TEXT_LEN - 1), size_t(XCU_TEXT_LEN), size_t(XCU_TEXT_LEN + 1)}) {
        // Different digits for the two ports make a spill from one field into the other visible.
        std::string list = "(cimxml-port-https=" + std::string(len, '7') +
                           "),(cimxml-port-http=" + std::string(len, '8') + ")";
        slp_ports p = run_attr(util_attr_callback, list.c_str());
        EXPECT_EQ(std::string(p.https_port), n_minus_1) << len;
        EXPECT_EQ(std::string(p.http_port), std::string(XCU_TEXT_LEN - 1, '8')) << len;
    }
}

TEST(AttrCallback, PrintsEveryCallAndKeepsNothingOnErrors) {
    testing::internal::CaptureStdout();
    // An answer with an error code is still printed, but its port is not stored.
    slp_ports p = run_attr(util_attr_callback, "(cimxml-port-https=5989)", SLP_NETWORK_ERROR);
    run_attr(util_attr_callback, nullptr, SLP_LAST_CALL);
    // Prints under the same name as the first callback, but with one blank instead of two before
    // the line end. The exact comparison below depends on that difference.
    run_attr(util_attr_callback_2, "(a=1)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_attr_callback attrlist: (cimxml-port-https=5989)  \n"
              "util_attr_callback attrlist: (null)  \n"
              "util_attr_callback attrlist: (a=1) \n");
    EXPECT_STREQ(p.https_port, "");
}

// A search calls back once per responder, then once more with SLP_LAST_CALL:
// each call takes only the ports its own list carries, so a later answer
// replaces a port it names and leaves the others.
TEST(AttrCallback, SeveralAnswersReplaceOnlyThePortsTheyCarry) {
    struct Call {
        const char *list;
        SLPError err;
    };
    struct Case {
        SLPAttrCallback *cb;
        std::vector<Call> calls;
        const char *https;
        const char *http;
    };
    // Across answers the later port wins, and "1" replaces "5989" without leaving its tail. Within
    // one list the first wins: 5989 before 7 stays 5989. A list that comes with SLP_LAST_CALL is
    // still evaluated, while one with SLP_NETWORK_ERROR is ignored, so 7 and 8 never arrive.
    const std::vector<Case> cases = {
        {util_attr_callback,
         {{"(cimxml-port-https=5989),(cimxml-port-http=5988)", SLP_OK},
          {"(cimxml-port-https=1)", SLP_OK},
          {nullptr, SLP_LAST_CALL}},
         "1",
         "5988"},
        {util_attr_callback,
         {{"(cimxml-port-http=5988)", SLP_OK}, {"(cimxml-port-https=)", SLP_OK}, {"(x=1)", SLP_OK}},
         "",
         "5988"},
        {util_attr_callback, {{"(cimxml-port-https=5989)", SLP_LAST_CALL}}, "5989", ""},
        {util_attr_callback,
         {{"(cimxml-port-https=5989)", SLP_OK},
          {"(cimxml-port-https=7),(cimxml-port-http=8)", SLP_NETWORK_ERROR}},
         "5989",
         ""},
        {util_attr_callback,
         {{"(cimxml-port-https=5989),(cimxml-port-https=7)", SLP_OK}},
         "5989",
         ""},
        {util_attr_callback_2,
         {{"(cimxml-https=https:5989:/cimom)", SLP_OK},
          {"(cimxml-http=http:5988:/cimom)", SLP_OK},
          {nullptr, SLP_LAST_CALL}},
         "5989",
         "5988"},
        {util_attr_callback_2, {{"(cimxml-http=http:15988:/cimom)", SLP_LAST_CALL}}, "", "15988"},
    };
    testing::internal::CaptureStdout();
    for (const auto &c : cases) {
        // One struct serves all calls of a case, as a single cookie does during a real search, so
        // ports add up from answer to answer.
        slp_ports p{};
        for (const auto &call : c.calls) {
            EXPECT_EQ(c.cb(nullptr, call.list, call.err, &p), SLP_TRUE);
        }
        EXPECT_STREQ(p.https_port, c.https) << c.calls.front().list;
        EXPECT_STREQ(p.http_port, c.http) << c.calls.front().list;
    }
    testing::internal::GetCapturedStdout();
}

TEST(SrvCallback, KeepsTheLastLinkLocalUrlCutToTheBuffer) {
    char url[XCU_SLP_URL_LEN] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(util_slp_srv_callback(nullptr, "service:management-hardware.ZAV:xcu://169.254.95.118",
                                    10800, SLP_OK, url),
              SLP_TRUE);
    // An address outside 169.254 is printed but not stored, so the earlier URL stays although this
    // one came later.
    EXPECT_EQ(util_slp_srv_callback(nullptr, "service:management-hardware.ZAV:xcu://10.0.0.1",
                                    10800, SLP_OK, url),
              SLP_TRUE);
    EXPECT_EQ(util_slp_srv_callback(nullptr, nullptr, 0, SLP_LAST_CALL, url), SLP_TRUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "util_slp_srv_callback:  service:management-hardware.ZAV:xcu://169.254.95.118  \n"
              "util_slp_srv_callback:  service:management-hardware.ZAV:xcu://10.0.0.1  \n"
              "util_slp_srv_callback:  (null)  \n");
    EXPECT_STREQ(url, "service:management-hardware.ZAV:xcu://169.254.95.118");

    testing::internal::CaptureStdout();
    // The URL would qualify by its address; the error code alone keeps it out. The same URL with
    // SLP_OK then replaces the old one.
    util_slp_srv_callback(nullptr, "service:x://169.254.96.118", 1, SLP_NETWORK_ERROR, url);
    EXPECT_STREQ(url, "service:management-hardware.ZAV:xcu://169.254.95.118");
    util_slp_srv_callback(nullptr, "service:x://169.254.96.118", 1, SLP_OK, url);
    EXPECT_STREQ(url, "service:x://169.254.96.118");

    // The head has to hold a link-local address, or the callback would not keep the URL and there
    // would be nothing to cut.
    const std::string head = "service:x://169.254.1.1/";
    // With the 100-byte buffer these are 99, 100 and 101 characters: the first fits whole, the
    // others lose one and two, and each ends as 99 characters plus the terminator.
    for (size_t len :
         {size_t(XCU_SLP_URL_LEN - 1), size_t(XCU_SLP_URL_LEN), size_t(XCU_SLP_URL_LEN + 1)}) {
        std::string long_url = head + std::string(len - head.size(), 'p');
        // The eight extra bytes are guards filled with '#'; the one at index XCU_SLP_URL_LEN would
        // be the first to be hit by an overrun.
        char buf[XCU_SLP_URL_LEN + 8];
        std::fill(std::begin(buf), std::end(buf), '#');
        util_slp_srv_callback(nullptr, long_url.c_str(), 1, SLP_OK, buf);
        EXPECT_EQ(std::string(buf), long_url.substr(0, XCU_SLP_URL_LEN - 1)) << len;
        EXPECT_EQ(buf[XCU_SLP_URL_LEN], '#') << "nothing past the 100-byte buffer";
    }
    testing::internal::GetCapturedStdout();
}

// Runs one buffer through a chain of calls, so each expectation also shows whether the previous
// value was kept or replaced. The order of the calls therefore matters.
TEST(UsbIpCallback, TakesTheAddressAttribute) {
    char addr[XCU_TEXT_LEN + 4];
    std::fill(std::begin(addr), std::end(addr), '#');
    // Only the first byte is cleared: the buffer starts as an empty string while the guard bytes
    // behind it stay '#'.
    addr[0] = '\0';
    util_usb_ip_attr_callback(nullptr, "(x=1),(usb-ip-address=169.254.95.118)", SLP_OK, addr);
    EXPECT_STREQ(addr, "169.254.95.118");
    // The kept "169.254.95.118.and." has 19 characters, which with the terminator fill
    // XCU_TEXT_LEN bytes; the next byte must still be a guard.
    util_usb_ip_attr_callback(nullptr, "(usb-ip-address=169.254.95.118.and.much.more)", SLP_OK,
                              addr);
    EXPECT_STREQ(addr, "169.254.95.118.and.");
    EXPECT_EQ(addr[XCU_TEXT_LEN], '#');
    // A list without the attribute leaves the former address in place, unlike an attribute with an
    // empty value at the end of this test.
    util_usb_ip_attr_callback(nullptr, "(x=1)", SLP_OK, addr);
    EXPECT_STREQ(addr, "169.254.95.118.and.");
    util_usb_ip_attr_callback(nullptr, "(usb-ip-address=169.254.96.118)", SLP_NETWORK_ERROR, addr);
    EXPECT_STREQ(addr, "169.254.95.118.and.");
    util_usb_ip_attr_callback(nullptr, nullptr, SLP_LAST_CALL, addr);
    EXPECT_STREQ(addr, "169.254.95.118.and.");
    // SLP_LAST_CALL with a list counts as an answer, whereas the null list before it changed
    // nothing.
    util_usb_ip_attr_callback(nullptr, "(usb-ip-address=169.254.96.118)", SLP_LAST_CALL, addr);
    EXPECT_STREQ(addr, "169.254.96.118");
    // An empty value is copied like any other: the buffer becomes empty.
    util_usb_ip_attr_callback(nullptr, "(usb-ip-address=)", SLP_OK, addr);
    EXPECT_STREQ(addr, "");
}

// Unlike the other callbacks this one writes nothing to stdout, not even for the closing call with
// a null list.
TEST(UsbIpCallback, PrintsNothingAndGoesOn) {
    char addr[XCU_TEXT_LEN] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(util_usb_ip_attr_callback(nullptr, "(usb-ip-address=169.254.95.118)", SLP_OK, addr),
              SLP_TRUE);
    EXPECT_EQ(util_usb_ip_attr_callback(nullptr, nullptr, SLP_LAST_CALL, addr), SLP_TRUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
