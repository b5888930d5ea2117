// libxcuinteract's firmware-type query against simulated XCUs
// (testbed/scenarios/xcucim_fwtype.json), loaded beside the CIM client and
// SLP libraries as a process that uses it would have them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/host_files.h"
#include "support/node_table_fixture.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcu_cimom_interact.h"

using namespace accesstest;

namespace {

// A table whose first entry is node n; the query always asks the first entry.
class FirmwareTypes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(table.ok());
        remove_file(XCU_PORT_FILE_PATH);
    }
    void use_node(int n) {
        const std::string subnet = "169.254." + std::to_string(95 + n) + ".";
        node_entry &e = table->entries[0];
        xcu_strcopy(e.xcu_addr, XCU_TEXT_LEN, (subnet + "118").c_str());
        xcu_strcopy(e.host_addr, XCU_TEXT_LEN, (subnet + "120").c_str());
        xcu_strcopy(e.ipmi_path, XCU_TEXT_LEN, ("/dev/ipmi" + std::to_string(n)).c_str());
        table->count = 1;
    }
    OwnedTable table;
};

TEST_F(FirmwareTypes, DefaultInventoryListsItsTypesEachWithASemicolon) {
    use_node(0);
    char buf[64] = {};
    EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "XCU;UEFI;Diagnostics;");
}

TEST_F(FirmwareTypes, FirstInstanceWithTheTypesIsUsed) {
    use_node(1);
    char buf[64] = {};
    EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "XCU;UEFI;LXPM;");
}

TEST_F(FirmwareTypes, TypeThatDoesNotFitEndsTheText) {
    use_node(2);
    struct Case {
        int size;
        const char *text;
    };
    // ABCD; needs 6 bytes with its terminator, ABCD;EFGHIJ; needs 13.
    for (Case c : {Case{5, ""}, Case{6, "ABCD;"}, Case{10, "ABCD;"}, Case{12, "ABCD;"}, Case{13, "ABCD;EFGHIJ;"}}) {
        SCOPED_TRACE(c.size);
        char buf[32];
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, c.size), 0);
        EXPECT_STREQ(buf, c.text);
        for (size_t i = size_t(c.size); i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0) << "written past the buffer at " << i;
    }
}

TEST_F(FirmwareTypes, FailedEnumerationLeavesTheBufferEmpty) {
    use_node(3);
    char buf[64] = {};
    EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(FirmwareTypes, NoConnectionGivesMinusOne) {
    use_node(0);
    xcu_strcopy(table->entries[0].ipmi_path, XCU_TEXT_LEN, "/dev/ipmiX");
    char buf[64] = {};
    EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(get_xcu_support_fw_type(nullptr, buf, sizeof buf), -1);
}

}  // namespace
