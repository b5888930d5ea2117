// Device paths too long for their buffers are refused, never cut: a cut path
// names another device.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mapping.h"
#include "xcu/paths.h"
#include "xcu_lookup.h"

namespace {

// The two fitting paths must come back whole with result 0, while the one that does not fit gives
// -1.
TEST(LongDevicePath, LookupRefusesAPathThatDoesNotFit) {
    const struct {
        int logic_id;
        int result;
        const char *path;
    } cases[] = {{0, 0, "/dev/ipmi0"},
                 {1, 0, "/dev/ipmi_longer_name_x"},
                 {2, -1, "untouched"}};  // "/dev/ipmi_a_name_of_twenty_five": 31 characters
    for (const auto &c : cases) {
        // The buffer is filled afresh for each case, so a refused lookup that had written even
        // part of a path would show up against "untouched".
        char path[XCUNT_DEV_PATH_LEN] = "untouched";
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetDevPathFromLogicID(c.logic_id, path), c.result) << c.logic_id;
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(path, c.path) << c.logic_id;
    }
}

TEST(LongDevicePath, MappingRowLeavesAPathTooLongForItsColumnEmpty) {
    node_table *table = InitializeMappingTable();
    ASSERT_EQ(ConfigNetwork(table, nullptr), 0);
    DestroyMappingTable(table);
    testing::internal::CaptureStdout();
    // The run starts from a fresh table, so what it prints and writes comes from its own lookups,
    // not from the table used to build the network.
    EXPECT_EQ(GenerateMappingConfig(InitializeMappingTable()), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("the devpath of logicid 1 is /dev/ipmi_longer_name_x\n"),
              std::string::npos)
        << printed;
    std::ifstream in(XCU_NODEMAP_PATH);
    std::stringstream file;
    file << in.rdbuf();
    // Columns are 20 characters wide. The blank stretch between logic ID 1 and vusb1 is the empty
    // DevPath column, and the leading newline ties the match to the start of a row.
    EXPECT_NE(
        file.str().find("\n1                   1                                       vusb1  "),
        std::string::npos)
        << file.str();
    EXPECT_EQ(file.str().find("/dev/ipmi_longer"), std::string::npos) << file.str();
}

}  // namespace
