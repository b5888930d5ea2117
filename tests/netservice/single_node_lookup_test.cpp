// A single-node server is no scalable complex: every logic ID lives behind
// /dev/ipmi0 and every device holds logic ID 0.
#include <gtest/gtest.h>

#include <string>

#include "xcu_lookup.h"

namespace {

TEST(SingleNodeLookup, FallsBackToTheFirstDevice) {
    char path[XCUNT_DEV_PATH_LEN] = "untouched";
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetDevPathFromLogicID(3, path), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "setup_multinode return 0\n");
    EXPECT_STREQ(path, "/dev/ipmi0");

    int logic_id = 42;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetLogicIDFromDevPath("/dev/ipmi5", &logic_id), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "setup_multinode return 0\n");
    EXPECT_EQ(logic_id, 0);
}

TEST(SingleNodeLookup, DeviceReportsTheAddressesOfItsLink) {
    char xcu[XCUNT_ADDRESS_LEN] = {};
    char host[XCUNT_ADDRESS_LEN] = {};
    EXPECT_EQ(GetXCUIPFromDevPath("/dev/ipmi0", xcu, host), 0);
    EXPECT_STREQ(xcu, "169.254.95.118");
    EXPECT_STREQ(host, "169.254.95.120");
}

}  // namespace
