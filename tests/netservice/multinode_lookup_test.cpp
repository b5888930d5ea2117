// Device paths and logic IDs from the complex descriptor, in a complex of two
// partitions where the host sees only partition 0: logic ID 1 on /dev/ipmi0,
// logic ID 0 on /dev/ipmi1, and partition 1's nodes (logic IDs 0 and 1, the
// first of them listed before every node of partition 0) without devices.
#include <gtest/gtest.h>

#include <string>

#include "xcu_lookup.h"

namespace {

const char kSetupLines[] =
    "setup_multinode return 1\n"
    "read_complex_descriptor return 0\n"
    "parse_complex_descriptor return 0\n"
    "get_local_node_info return 0\n";

TEST(MultinodeLookup, DevicePathOfALogicIdComesFromTheHostsPartition) {
    const struct {
        int logic_id;
        int result;
        const char *path;
    } cases[] = {{0, 0, "/dev/ipmi1"}, {1, 0, "/dev/ipmi0"}, {2, -1, "untouched"}};
    for (const auto &c : cases) {
        char path[XCUNT_DEV_PATH_LEN] = "untouched";
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetDevPathFromLogicID(c.logic_id, path), c.result) << c.logic_id;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(kSetupLines) + "XCUNTService_multinode setup successful!");
        EXPECT_STREQ(path, c.path) << c.logic_id;
    }
}

TEST(MultinodeLookup, LogicIdOfADevicePath) {
    const struct {
        const char *path;
        int result;
        int logic_id;
    } cases[] = {
        {"/dev/ipmi1", 0, 0},
        {"/dev/ipmi0", 0, 1},
        {"/dev/ipmi", 0, 1},  // a beginning of a node's path is enough: the first node with a
                              // device
        {"/dev/ipmi7", -1, 42},
        {"", -1, 42},  // no path is no node's path
    };
    for (const auto &c : cases) {
        int logic_id = 42;
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetLogicIDFromDevPath(c.path, &logic_id), c.result) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kSetupLines);
        EXPECT_EQ(logic_id, c.logic_id) << c.path;
    }
}

}  // namespace
