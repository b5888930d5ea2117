// libxcuinteract's firmware-type query against simulated XCUs
// (testbed/scenarios/xcucim_fwtype.json), loaded beside the CIM client and
// SLP libraries as a process that uses it would have them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <dlfcn.h>

#include "support/host_files.h"
#include "support/node_table_fixture.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuinteract/xcu_cimom_interact.h"

using namespace xcu::test;

namespace {

// A table whose first entry is node n; the query always asks the first entry.
class FirmwareTypes : public ::testing::Test {
   protected:
    // The table is written through in use_node, so a failed allocation must stop the test here.
    // Removing the port file keeps a port remembered for one node from steering the search on the
    // next.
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
    // The list of a single instance, not a merge over several.
    EXPECT_STREQ(buf, "XCU;UEFI;LXPM;");
}

TEST_F(FirmwareTypes, TypeThatDoesNotFitEndsTheText) {
    use_node(2);
    struct Case {
        int size;
        const char *text;
    };
    // ABCD; needs 6 bytes with its terminator, ABCD;EFGHIJ; needs 13.
    for (Case c : {Case{5, ""}, Case{6, "ABCD;"}, Case{10, "ABCD;"}, Case{12, "ABCD;"},
                   Case{13, "ABCD;EFGHIJ;"}}) {
        SCOPED_TRACE(c.size);
        // Larger than the largest size passed, so the bytes from size up to 32 show any write past
        // the limit.
        char buf[32];
        std::memset(buf, 0, sizeof buf);
        // The result is 0 even when types were dropped, so the return value does not tell a caller
        // that the list is incomplete.
        EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, c.size), 0);
        EXPECT_STREQ(buf, c.text);
        for (size_t i = size_t(c.size); i < sizeof buf; ++i)
            ASSERT_EQ(buf[i], 0) << "written past the buffer at " << i;
    }
}

TEST_F(FirmwareTypes, FailedEnumerationLeavesTheBufferEmpty) {
    use_node(3);
    char buf[64] = {};
    // A failed enumeration still returns 0, and the empty text is its only sign; -1 is kept for
    // having no connection or no table.
    EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(FirmwareTypes, NoConnectionGivesMinusOne) {
    use_node(0);
    // Only the device path changes and the addresses stay those of node 0, so the -1 comes from
    // the path.
    xcu_strcopy(table->entries[0].ipmi_path, XCU_TEXT_LEN, "/dev/ipmiX");
    char buf[64] = {};
    EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(get_xcu_support_fw_type(nullptr, buf, sizeof buf), -1);
}

// The edges of the buffer rule and of the choice of instance, worked out from
// the text (tests/access/xcu_cimom_connect/fwtype_edges.json).
TEST_F(FirmwareTypes, EdgesOfTheInstanceChoiceAndTheBufferRule) {
    struct Case {
        const char *name;
        int node;
        int size;
        char fill;  // what the buffer holds before the call
        const char *text;
    };
    // The node numbers mean other inventories than in the tests above: node 0 has an empty type
    // array here. In the last row ";" takes 1 character and LONGTYPE0123456789; another 19, which
    // with the terminator makes 21 bytes against 10. X; alone would still fit, but the text has
    // already ended.
    const Case cases[] = {
        {"an empty type array is the instance used", 0, 64, 0, ""},
        {"a null SupportedTargetTypes is skipped", 1, 64, 0, "A;B;"},
        {"both fit exactly: 6 characters and the terminator", 2, 7, 0, "AB;CD;"},
        {"one byte short for the second", 2, 6, 0, "AB;"},
        {"exactly the first", 2, 4, 0, "AB;"},
        {"not even the first", 2, 3, 0, ""},
        {"written from the start and terminated", 2, 6, 'Z', "AB;"},
        {"an empty type still gets its semicolon", 3, 64, 0, ";LONGTYPE0123456789;X;"},
        {"a type that does not fit ends the text, shorter ones after it too", 3, 10, 0, ";"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        use_node(c.node);
        // Wider than the largest size, 64, so writes past it stay visible.
        char buf[80];
        std::memset(buf, c.fill, sizeof buf);
        EXPECT_EQ(get_xcu_support_fw_type(table.get(), buf, c.size), 0);
        const size_t len = std::strlen(c.text);
        // Passes over a pre-filled buffer whose expected text is empty; no row of the table is of
        // that kind.
        if (c.fill == 0 || len > 0) {
            // strnlen bounds the read in case the text was left without a terminator.
            EXPECT_EQ(std::string(buf, strnlen(buf, sizeof buf)), c.text);
        }
        // Starts behind the terminator at len. For the row filled with Z, index 3 holds the
        // terminator and 4 to 79 must still be Z, so padding the rest with zeros would fail.
        for (size_t i = len + 1; i < sizeof buf; ++i) {
            ASSERT_EQ(buf[i], c.fill) << "written beyond the text at " << i;
        }
    }
}

// The library exports its own function and the controller access library's
// under their plain names (Overview, Layout; Parts 1.1 to 1.6), and neither of
// the two functions those Parts keep private.
TEST(FirmwareTypeLibrary, ExportsTheAccessLibraryBesideItsOwnFunction) {
    // RTLD_NOW resolves every function reference at load, so a missing one fails here and not at a
    // later call. RTLD_LOCAL keeps the symbols out of the global scope.
    void *lib = dlopen(XCUINTERACT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : {"get_xcu_support_fw_type",
                             "InitializeTable",
                             "GetNetTable",
                             "cfgnetwork",
                             "gettimestamp",
                             "updatetimestamp",
                             "getNodeNumber",
                             "getXCUIP",
                             "getESXiIP",
                             "getIPMI",
                             "connect_ipmi",
                             "disconnect_ipmi",
                             "send_kcs_IPMI_command",
                             "setup_multinode",
                             "clean_parsed_complex",
                             "get_scalability",
                             "read_complex_descriptor",
                             "parse_complex_descriptor",
                             "get_local_node_info",
                             "num_nodes_in_partition",
                             "get_lan_over_usb_path",
                             "util_get_xcu_credential",
                             "util_init_slp_discovery",
                             "util_find_service",
                             "util_find_attr",
                             "util_slp_srv_callback",
                             "util_attr_callback",
                             "util_attr_callback_2",
                             "util_xcu_addr_slp_discovery",
                             "util_usb_ip_attr_callback",
                             "util_cmciConnect",
                             "util_cmciConnect_dhcp",
                             "check_schema",
                             "read_schema",
                             "write_schema"}) {
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    }
    // dlsym on a handle also searches the libraries it depends on, so these names must not be
    // exported by those either.
    for (const char *name : {"parseToken", "util_pw_gen"}) {
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    }
    dlclose(lib);
}

}  // namespace
