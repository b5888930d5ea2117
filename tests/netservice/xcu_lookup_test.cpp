// The addresses an IPMI device reports, and the search for the device behind
// an XCU address, against scripted devices.
#include <gtest/gtest.h>

#include <string>

#include "ipmi_fake.h"
#include "time_fake.h"
#include "xcu_lookup.h"

namespace {

using xcu::testbed::ipmi_fake::Response;

// Builds a full answer: a zero code, the byte 0x11, then the XCU address and the host address in
// that order. With two IPv4 addresses that makes ten bytes.
Response addresses(std::vector<uint8_t> xcu, std::vector<uint8_t> host) {
    Response r;
    r.bytes = {0x00, 0x11};
    r.bytes.insert(r.bytes.end(), xcu.begin(), xcu.end());
    r.bytes.insert(r.bytes.end(), host.begin(), host.end());
    return r;
}

// An answer that ends after its code and so carries no address.
Response code_only(uint8_t cc) {
    Response r;
    r.bytes = {cc};
    return r;
}

// The fakes keep their state between tests, so each test starts by resetting both. The check at
// the end covers failing lookups too: whatever the outcome, no device may stay open.
class XcuLookup : public testing::Test {
   protected:
    void SetUp() override {
        xcu::testbed::ipmi_fake::reset();
        xcu::testbed::time_fake::reset();
    }
    void TearDown() override { EXPECT_EQ(xcu::testbed::ipmi_fake::open_descriptors(), 0); }
};

TEST_F(XcuLookup, DeviceReportsBothAddressesOfItsLink) {
    auto dev = xcu::testbed::ipmi_fake::add_device("/dev/ipmi0");
    dev->script(addresses({169, 254, 97, 118}, {169, 254, 97, 120}));
    char xcu[XCUNT_DEV_PATH_LEN] = {};
    char host[XCUNT_DEV_PATH_LEN] = {};
    ASSERT_EQ(GetXCUIPFromDevPath("/dev/ipmi0", xcu, host), 0);
    EXPECT_STREQ(xcu, "169.254.97.118");
    EXPECT_STREQ(host, "169.254.97.120");
    const std::vector<xcu::testbed::ipmi_fake::Request> received = dev->received();
    // Stops the test unless exactly one request arrived, because the next line reads the first
    // element.
    ASSERT_EQ(received.size(), 1u);
    const xcu::testbed::ipmi_fake::Request &req = received[0];
    EXPECT_EQ(req.netfn, 0x0C);
    EXPECT_EQ(req.cmd, 0x02);
    EXPECT_EQ(req.data, (std::vector<uint8_t>{0x01, 0xCB, 0x00, 0x00}));
}

TEST_F(XcuLookup, AnAnswerWithoutAddressesLeavesTheBuffersAlone) {
    auto dev = xcu::testbed::ipmi_fake::add_device("/dev/ipmi0");
    Response short_answer;
    // The XCU address is complete here but the host address is absent, and even then neither
    // buffer may be written.
    short_answer.bytes = {0x00, 0x11, 169, 254, 95, 118};
    dev->script(code_only(0x80));
    dev->script(short_answer);
    dev->script(std::nullopt);  // no answer within the wait
    for (int i = 0; i < 3; ++i) {
        char xcu[20] = "untouched";
        char host[20] = "untouched";
        // The result is 0 although no address was found. A caller can notice this only by
        // presetting its buffers, since -1 is kept for a device that is not there.
        EXPECT_EQ(GetXCUIPFromDevPath("/dev/ipmi0", xcu, host), 0) << "answer " << i;
        EXPECT_STREQ(xcu, "untouched");
        EXPECT_STREQ(host, "untouched");
    }
    char xcu[20] = "untouched";
    EXPECT_EQ(GetXCUIPFromDevPath("/dev/ipmi9", xcu, nullptr), -1);
    EXPECT_STREQ(xcu, "untouched");
}

TEST_F(XcuLookup, SearchPassesOverDevicesThatDoNotAnswerOrDisagree) {
    // Three reasons to go on to the next device: silence, an error code, and a valid answer with
    // another address. Only the fourth device matches.
    xcu::testbed::ipmi_fake::add_device("/dev/ipmi0")->script(std::nullopt);
    xcu::testbed::ipmi_fake::add_device("/dev/ipmi1")->script(code_only(0xC1));
    xcu::testbed::ipmi_fake::add_device("/dev/ipmi2")
        ->script(addresses({169, 254, 96, 118}, {169, 254, 96, 120}));
    xcu::testbed::ipmi_fake::add_device("/dev/ipmi3")
        ->script(addresses({169, 254, 100, 118}, {169, 254, 100, 120}));
    char path[XCUNT_DEV_PATH_LEN] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetDevPathFromXCUIP("169.254.100.118", path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GetDevPathFromXCUIP, the XCUIP is 169.254.100.118, the devPath is /dev/ipmi3\n");
    EXPECT_STREQ(path, "/dev/ipmi3");
}

TEST_F(XcuLookup, SearchEndsAtTheFirstMissingDeviceWithNoPath) {
    // There is no /dev/ipmi1, so the search stops there and never reaches /dev/ipmi2, which does
    // hold the wanted address.
    xcu::testbed::ipmi_fake::add_device("/dev/ipmi0")
        ->script(addresses({169, 254, 95, 118}, {169, 254, 95, 120}));
    xcu::testbed::ipmi_fake::add_device("/dev/ipmi2")
        ->script(addresses({169, 254, 100, 118}, {169, 254, 100, 120}));
    char path[XCUNT_DEV_PATH_LEN] = "old";
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetDevPathFromXCUIP("169.254.100.118", path), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A failed search clears the old content, whereas GetXCUIPFromDevPath leaves its buffers as
    // they were.
    EXPECT_STREQ(path, "");
    EXPECT_EQ(GetDevPathFromXCUIP(nullptr, path), -1);
}

// The answer follows from the text alone, so the test needs neither the fixture nor scripted
// devices.
TEST(GetLogicIDFromXCUIP, KnowsTheFourFixedAddresses) {
    const struct {
        const char *addr;
        int logic_id;
    } cases[] = {
        {"169.254.95.118", 0},  {"169.254.96.118", 1},
        {"169.254.97.118", 2},  {"169.254.98.118", 3},
        {"169.254.99.118", -1}, {"169.254.100.118", -1},
        {"169.254.95.11", -1},  {"", -1},
        {"169.254.95.1180", 0},  // only the first 14 characters are compared
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetLogicIDFromXCUIP(c.addr), c.logic_id) << c.addr;
    }
    EXPECT_EQ(GetLogicIDFromXCUIP(nullptr), -1);
}

}  // namespace
