// The mapping table, the node mapping file it is written to, and the whole
// build-then-map run on a two-node server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "mapping.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"

namespace {

// A file that cannot be opened gives an empty string, which the marker check in rows_after_stamp
// then reports.
std::string read_file(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file without its time stamp line, and that time stamp.
std::string rows_after_stamp(const std::string &file, long *stamp) {
    const std::string marker = "XCU IN-Band Network Mappings: ";
    // The ASSERT macros return without a value and so cannot stand in a function that returns a
    // string; EXPECT reports the mismatch with the whole file as its message.
    EXPECT_EQ(file.compare(0, marker.size(), marker), 0) << file;
    size_t end = file.find('\n');
    *stamp = std::stol(file.substr(marker.size(), end - marker.size()));
    // The stamp changes from run to run, so it is handed back apart; what remains, from the
    // character after the first newline, can be compared exactly.
    return file.substr(end + 1);
}

// Six titles, each padded to 20 characters, make a line of 120 characters and a newline. The
// expected rows below follow the same widths.
const char kHeader[] =
    "Node                LogicID             DevPath             NIC                 ESXiIP        "
    "      XCUIP               \n";

// Frees the table at the end of the scope, also when a failed ASSERT leaves the test early.
struct Table {
    node_table *t = InitializeMappingTable();
    ~Table() { DestroyMappingTable(t); }
};

TEST(MappingTable, StartsWithNumberedEntriesAndNoRows) {
    Table table;
    ASSERT_NE(table.t, nullptr);
    // The entries are filled in advance, but count stays 0: it is count that decides how many of
    // them are written as rows.
    EXPECT_EQ(table.t->count, 0);
    for (int i = 0; i < 4; ++i) {
        const node_entry &e = table.t->entries[i];
        EXPECT_EQ(e.node, i);
        EXPECT_EQ(e.logic_id, i);
        EXPECT_EQ(std::string(e.ipmi_path), "IPMI" + std::to_string(i));
        EXPECT_EQ(std::string(e.nic), "vusb" + std::to_string(i));
        EXPECT_STREQ(e.host_addr, "");
        EXPECT_STREQ(e.xcu_addr, "");
    }
    EXPECT_EQ(DestroyMappingTable(nullptr), 0);
}

TEST(MappingFile, HoldsTheStampTheHeaderAndAtMostFourRows) {
    Table table;
    // Entry 1 gets a logic ID of -1 and no path to show that such a row is still written, with a
    // blank DevPath column, and is not dropped.
    node_entry &e = table.t->entries[1];
    e.logic_id = -1;
    e.ipmi_path[0] = '\0';
    xcu_strcopy(e.host_addr, XCU_TEXT_LEN, "169.254.100.120");
    xcu_strcopy(e.xcu_addr, XCU_TEXT_LEN, "169.254.100.118");
    // One more than the four rows the file may hold: the expected text ends after row 3.
    table.t->count = 5;
    // Clock readings before and after the save bound the stamp, since its exact second cannot be
    // known.
    long before = long(std::time(nullptr));
    ASSERT_EQ(SaveMappingFile(table.t), 0);
    long stamp = 0;
    EXPECT_EQ(rows_after_stamp(read_file(XCU_NODEMAP_PATH), &stamp),
              std::string(kHeader) +
                  "0                   0                   IPMI0               vusb0               "
                  "                                        \n"
                  "1                   -1                                      vusb1               "
                  "169.254.100.120     169.254.100.118     \n"
                  "2                   2                   IPMI2               vusb2               "
                  "                                        \n"
                  "3                   3                   IPMI3               vusb3               "
                  "                                        \n");
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, long(std::time(nullptr)));

    // The same entries with a count of 0 leave only the header, which also shows that a save
    // replaces the earlier rows.
    table.t->count = 0;
    ASSERT_EQ(SaveMappingFile(table.t), 0);
    EXPECT_EQ(rows_after_stamp(read_file(XCU_NODEMAP_PATH), &stamp), kHeader);
}

TEST(MappingFile, NoTableOrNoFolderIsAFailure) {
    EXPECT_EQ(SaveMappingFile(nullptr), 1);
    Table table;
    // Must come before the folder is moved, while the path still leads to the file; otherwise the
    // last check would find the file of an earlier test.
    std::remove(XCU_NODEMAP_PATH);
    // The folder holds other settings of the host: move it aside, not away.
    ASSERT_EQ(std::rename("/etc/cim/zav", "/etc/cim/zav.aside"), 0);
    EXPECT_EQ(SaveMappingFile(table.t), 1);
    // The folder goes back before the check, so a missing file means that the failed save made
    // none, not that its folder was away.
    ASSERT_EQ(std::rename("/etc/cim/zav.aside", "/etc/cim/zav"), 0);
    EXPECT_EQ(access(XCU_NODEMAP_PATH, F_OK), -1);
}

TEST(MappingRun, BuildsTheNetworkThenMapsEveryInterface) {
    // A null table is refused with 1, while a null output is accepted elsewhere when a table is
    // given.
    EXPECT_EQ(ConfigNetwork(nullptr, nullptr), 1);
    Table table;
    cmd_output out{};
    ASSERT_EQ(ConfigNetwork(table.t, &out), 0);
    EXPECT_EQ(table.t->count, 2);
    ASSERT_EQ(out.count, 2);  // the interfaces switched to DHCP
    EXPECT_STREQ(out.lines[0], "vmk1");
    EXPECT_STREQ(out.lines[1], "vmk2");

    testing::internal::CaptureStdout();
    EXPECT_EQ(GenerateMappingConfig(InitializeMappingTable()), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only there, so this tests for a beginning and
    // lets more output follow.
    EXPECT_EQ(printed.rfind("in GeneratingMappingConfig, the node number is 2\n", 0), 0u)
        << printed;
    long stamp = 0;
    EXPECT_EQ(rows_after_stamp(read_file(XCU_NODEMAP_PATH), &stamp),
              std::string(kHeader) +
                  "0                   0                   /dev/ipmi0          vusb0               "
                  "169.254.95.120      169.254.95.118      \n"
                  "1                   1                   /dev/ipmi1          vusb1               "
                  "169.254.96.120      169.254.96.118      \n");
    // Unlike ConfigNetwork and SaveMappingFile, which return 1, this call returns 0 for a null
    // table.
    EXPECT_EQ(GenerateMappingConfig(nullptr), 0);
}

}  // namespace
