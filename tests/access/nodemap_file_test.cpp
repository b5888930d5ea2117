// Reading the node mapping file: time stamp, node count, values and the node
// table, with the diagnostic log lines they write.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include <sys/inotify.h>
#include <unistd.h>

#include "support/host_files.h"
#include "support/node_table_fixture.h"
#include "xcu/strcopy.h"
#include "xcuaccess/nodemap.h"

using namespace xcu::test;

namespace {

// Each test puts a map of its own at XCU_NODEMAP_PATH, calls a reader or updatetimestamp, and
// compares the return code, the stored values, the file left on disk and, while a DiagLog lives,
// the exact log lines. The NodeMap fixture removes the file before and after a test, and the
// parameterised suites derive from it, so a test starts without a map. The path is fixed, so two
// runs on one file system would disturb each other. GetNetTable is expected to take the time stamp
// first, then the row count, then the values of the entries, and to delete a map in which a needed
// step fails.
constexpr long kStamp = 1700000000L;

// Counts the opens of the mapping file from its creation on.
class OpenCounter {
   public:
    // IN_NONBLOCK lets the read in opens() return -1 once the queue is empty, which ends its loop;
    // a blocking descriptor would hang there.
    OpenCounter() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Identical events in a row are merged into one: with the closes
        // between them, no two opens are.
        ok_ = fd_ >= 0 && inotify_add_watch(fd_, XCU_NODEMAP_PATH, IN_OPEN | IN_CLOSE_NOWRITE) >= 0;
    }
    ~OpenCounter() {
        // The descriptor is negative when inotify_init1 failed, and then there is nothing to
        // close.
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would share the descriptor and close it a second time.
    OpenCounter(const OpenCounter &) = delete;
    OpenCounter &operator=(const OpenCounter &) = delete;

    // The watch needs an existing file, so the map must be written before the counter is made;
    // otherwise this is false and opens() means nothing.
    bool ok() const { return ok_; }
    // The kernel queues an event at every open, so all are there on return.
    int opens() const {
        // The events are read in place through a cast pointer, so the buffer needs their
        // alignment.
        alignas(inotify_event) char buf[4096];
        int count = 0;
        ssize_t n;
        // Reading empties the queue: a second call counts only the opens that came after the
        // first.
        while ((n = read(fd_, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buf + at);
                // The closes are watched only to keep opens apart, so they are passed over here.
                count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                // Events vary in length: a fixed head plus len bytes of name, so the next one
                // starts after both.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

   private:
    int fd_;
    bool ok_ = false;
};

class NodeMap : public ::testing::Test {
   protected:
    // Removing the file here too covers a map left behind by a run that was cut off before its
    // TearDown.
    void SetUp() override { remove_file(XCU_NODEMAP_PATH); }
    void TearDown() override { remove_file(XCU_NODEMAP_PATH); }
};

// ---------------------------------------------------------------- time stamp

TEST_F(NodeMap, TimeStampIsReadFromTheMarkerLine) {
    write_map(kStamp, {node_row(0)});
    // The start value differs from the expected one, so a reader that returns 0 without storing
    // anything is noticed.
    long stamp = -1;
    EXPECT_EQ(gettimestamp(&stamp), 0);
    EXPECT_EQ(stamp, kStamp);
}

TEST_F(NodeMap, TimeStampMarkerMayStandOnALaterLine) {
    write_file(XCU_NODEMAP_PATH, "junk\n" + stamp_line(77));
    long stamp = -1;
    EXPECT_EQ(gettimestamp(&stamp), 0);
    EXPECT_EQ(stamp, 77);
}

TEST_F(NodeMap, TimeStampFailsWithoutFileOrMarker) {
    DiagLog log;
    // This value must survive both failed reads below: the argument is written only on success.
    long stamp = 5;
    EXPECT_EQ(gettimestamp(&stamp), -1);
    write_file(XCU_NODEMAP_PATH, header_line());
    EXPECT_EQ(gettimestamp(&stamp), -1);
    EXPECT_EQ(stamp, 5);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"gettimestamp :  enter.", "gettimestamp :  enter."}));
}

TEST_F(NodeMap, UpdateKeepsSixLinesAndChangesOnlyTheFirst) {
    // Four rows with the time stamp line and the header make exactly the six lines that an update
    // keeps.
    const std::vector<Row> rows{node_row(0), node_row(1), node_row(2), node_row(3)};
    write_map(kStamp, rows);
    // Argument 1 sets the stamp to 0, while argument 0, used further down, sets it to the current
    // time.
    ASSERT_EQ(updatetimestamp(1), 0);
    EXPECT_EQ(read_file(XCU_NODEMAP_PATH), map_text(0, rows));
}

TEST_F(NodeMap, UpdateDropsLinesAfterTheSixth) {
    // The fifth row is line seven of the file, the first one beyond the limit.
    write_map(kStamp, {node_row(0), node_row(1), node_row(2), node_row(3), node_row(0)});
    ASSERT_EQ(updatetimestamp(1), 0);
    EXPECT_EQ(read_file(XCU_NODEMAP_PATH),
              map_text(0, {node_row(0), node_row(1), node_row(2), node_row(3)}));
}

TEST_F(NodeMap, UpdateWritesTheCurrentTime) {
    // Starting from stamp 0 makes an update that changes nothing fail, since 0 lies below the time
    // taken before it.
    write_map(0, {node_row(0)});
    const long before = static_cast<long>(time(nullptr));
    ASSERT_EQ(updatetimestamp(0), 0);
    const long after = static_cast<long>(time(nullptr));
    long stamp = 0;
    ASSERT_EQ(gettimestamp(&stamp), 0);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST_F(NodeMap, UpdateOfAMissingFileReturnsOneAndCreatesNothing) {
    EXPECT_EQ(updatetimestamp(0), 1);
    EXPECT_EQ(updatetimestamp(1), 1);
    EXPECT_FALSE(exists(XCU_NODEMAP_PATH));
}

// ---------------------------------------------------------------- node count

struct CountCase {
    std::string text;
    // The expected count is the number of counted lines less the two leading ones: a lone time
    // stamp line gives 1 - 2 = -1 and an empty file 0 - 2 = -2.
    int count;
};

class NodeCount : public NodeMap, public ::testing::WithParamInterface<CountCase> {};

TEST_P(NodeCount, CountsNonEmptyLinesBelowTheHeader) {
    write_file(XCU_NODEMAP_PATH, GetParam().text);
    int count = 99;
    // The result is 0 even where the count is negative, so a caller has to look at the count as
    // well.
    EXPECT_EQ(getNodeNumber(&count), 0);
    EXPECT_EQ(count, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Files, NodeCount,
                         ::testing::Values(CountCase{map_text(kStamp, {}), 0},
                                           CountCase{map_text(kStamp, {node_row(0), node_row(1)}),
                                                     2},
                                           CountCase{map_text(kStamp, {node_row(0)}) + "\n\n", 1},
                                           // A line of one character and its line end counts.
                                           CountCase{map_text(kStamp, {node_row(0)}) + "x\n", 2},
                                           CountCase{stamp_line(kStamp), -1}, CountCase{"", -2}));

TEST_F(NodeMap, NodeCountOfAMissingFileIsOneWithCountZero) {
    int count = 99;
    EXPECT_EQ(getNodeNumber(&count), 1);
    EXPECT_EQ(count, 0);
    // The file is missing here as well, yet the null pointer decides the result: -1, not 1.
    EXPECT_EQ(getNodeNumber(nullptr), -1);
}

// ---------------------------------------------------------------- values

TEST_F(NodeMap, GettersFindTheRowByLogicId) {
    // The rows stand in reverse order, so a getter that went by place would return the other
    // node's values.
    write_map(kStamp, {node_row(1), node_row(0)});
    char buf[XCU_TEXT_LEN] = {};
    EXPECT_EQ(getXCUIP(buf, 1), 0);
    EXPECT_STREQ(buf, "169.254.96.118");
    EXPECT_EQ(getESXiIP(buf, 0), 0);
    EXPECT_STREQ(buf, "169.254.95.120");
    EXPECT_EQ(getIPMI(buf, 1), 0);
    EXPECT_STREQ(buf, "/dev/ipmi1");
    xcu_strcopy(buf, XCU_TEXT_LEN, "kept");
    // No row has logic ID 2: the getter returns 1 and must leave the buffer as it was.
    EXPECT_EQ(getIPMI(buf, 2), 1);
    EXPECT_STREQ(buf, "kept");
}

TEST_F(NodeMap, GettersSkipTheFirstTwoLines) {
    // A first line that looks like a row of logic ID 0 is still the time stamp line.
    write_file(XCU_NODEMAP_PATH,
               "0 0 /dev/ipmi7 vusb0 a b\n0 0 /dev/ipmi8 vusb0 a b\n0 0 /dev/ipmi0 vusb0 a b\n");
    char buf[XCU_TEXT_LEN] = {};
    // All three lines carry logic ID 0 and differ in the device number, which tells which line was
    // taken.
    EXPECT_EQ(getIPMI(buf, 0), 0);
    EXPECT_STREQ(buf, "/dev/ipmi0");
}

TEST_F(NodeMap, ValueOfNineteenCharactersFitsAndOfTwentyIsRefused) {
    Row row = node_row(0);
    row.xcu_ip = std::string(19, '1');
    Row longer = node_row(1);
    longer.xcu_ip = std::string(20, '2');
    write_file(XCU_NODEMAP_PATH, map_text(kStamp, {row}) + spaced_row_line(longer));
    char buf[XCU_TEXT_LEN] = {};
    EXPECT_EQ(getXCUIP(buf, 0), 0);
    EXPECT_EQ(std::string(buf), row.xcu_ip);
    // Cleared so that the value from the first call can't be mistaken for one stored by the
    // second, which must refuse the text and not cut it.
    buf[0] = '\0';
    EXPECT_EQ(getXCUIP(buf, 1), 1);
    EXPECT_STREQ(buf, "");
}

TEST_F(NodeMap, GettersOfAMissingFileFindNothing) {
    char buf[XCU_TEXT_LEN] = {};
    EXPECT_EQ(getXCUIP(buf, 0), 1);
    EXPECT_EQ(getESXiIP(buf, 0), 1);
    EXPECT_EQ(getIPMI(buf, 0), 1);
    // Without a file there is nothing to store, so a null buffer gives the same result as a real
    // one.
    EXPECT_EQ(getIPMI(nullptr, 0), 1);
}

// ---------------------------------------------------------------- node table

TEST_F(NodeMap, InitializeTableNumbersEmptyEntriesAndLogs) {
    // The log must be switched on before the table is made, because the lines compared below are
    // written during its construction.
    DiagLog log;
    OwnedTable table;
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table->count, 0);
    for (int i = 0; i < XCU_MAX_NODES; ++i) {
        const node_entry &e = table->entries[i];
        EXPECT_EQ(e.node, i);
        EXPECT_EQ(e.logic_id, i);
        for (const char *text : {e.ipmi_path, e.nic, e.host_addr, e.xcu_addr}) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, "");
        }
    }
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"enter  InitializeTable ", "",
                                                        "exit  InitializeTable ", ""}));
    // Called after the log was compared, so whatever it may write doesn't disturb that check.
    EXPECT_EQ(InitializeTable(nullptr), -1);
}

TEST_F(NodeMap, TableOfTwoRowsFillsTwoEntriesAndKeepsTheOthers) {
    OwnedTable table;
    // The entries without a row get a mark first, to show that GetNetTable writes only the entries
    // it has rows for.
    for (int i = 2; i < XCU_MAX_NODES; ++i) {
        xcu_strcopy(table->entries[i].xcu_addr, XCU_TEXT_LEN, "old");
    }
    write_map(kStamp, {node_row(0), node_row(1)});
    DiagLog log;
    ASSERT_EQ(GetNetTable(table.get()), 0);
    EXPECT_EQ(table->count, 2);
    EXPECT_EQ(table->timestamp, kStamp);
    for (int i = 0; i < 2; ++i) {
        const Row r = node_row(i);
        // One side is a std::string, so this compares the texts and not the pointers.
        EXPECT_EQ(table->entries[i].xcu_addr, r.xcu_ip);
        EXPECT_EQ(table->entries[i].host_addr, r.esxi_ip);
        EXPECT_EQ(table->entries[i].ipmi_path, r.dev_path);
        // The rows do carry a NIC name, vusb0 and vusb1, but the read doesn't take it over into
        // the table.
        EXPECT_STREQ(table->entries[i].nic, "");
    }
    EXPECT_STREQ(table->entries[2].xcu_addr, "old");
    EXPECT_STREQ(table->entries[3].xcu_addr, "old");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"gettimestamp :  enter.",
                                                        "GetNetTable :  gettimestamp 1700000000 ",
                                                        "GetNetTable :  nodeNumber 2 "}));
}

// Another process may rewrite the file at any moment: a table filled from
// several reads could mix two versions of it.
TEST_F(NodeMap, TableIsFilledFromOneOpenOfTheFile) {
    OwnedTable table;
    write_map(kStamp, {node_row(0), node_row(1), node_row(2), node_row(3)});
    // Made after write_map, so that the file exists for the watch and the writer's own open isn't
    // counted.
    const OpenCounter counter;
    ASSERT_TRUE(counter.ok());
    ASSERT_EQ(GetNetTable(table.get()), 0);
    EXPECT_EQ(table->count, XCU_MAX_NODES);
    // One open has to serve the time stamp, the row count and three values for each of the four
    // rows.
    EXPECT_EQ(counter.opens(), 1);
}

TEST_F(NodeMap, RowsAreMatchedByLogicIdNotByPlace) {
    OwnedTable table;
    // The Node numbers are swapped to agree with the rows' places, so both Node and place point to
    // the wrong entry and only the logic ID to the right one.
    Row one = node_row(1);
    one.node = 0;
    Row zero = node_row(0);
    zero.node = 1;
    write_map(kStamp, {one, zero});
    ASSERT_EQ(GetNetTable(table.get()), 0);
    EXPECT_STREQ(table->entries[0].ipmi_path, "/dev/ipmi0");
    EXPECT_STREQ(table->entries[1].ipmi_path, "/dev/ipmi1");
}

TEST_F(NodeMap, MoreThanFourRowsFillTheFourEntries) {
    OwnedTable table;
    // Five rows, with logic ID 3 twice: the log reports the 5 rows found, while the table's count
    // stops at XCU_MAX_NODES.
    write_map(kStamp, {node_row(0), node_row(1), node_row(2), node_row(3), node_row(3)});
    DiagLog log;
    ASSERT_EQ(GetNetTable(table.get()), 0);
    EXPECT_EQ(table->count, XCU_MAX_NODES);
    EXPECT_STREQ(table->entries[3].xcu_addr, "169.254.98.118");
    EXPECT_EQ(log.messages().back(), "GetNetTable :  nodeNumber 5 ");
    // Surplus rows don't make a map broken, so the file stays.
    EXPECT_TRUE(exists(XCU_NODEMAP_PATH));
}

TEST_F(NodeMap, OverlongHostAddressLeavesItEmpty) {
    OwnedTable table;
    // The old text must be gone afterwards: an unusable host address doesn't fail the read, but it
    // mustn't leave a stale one either.
    xcu_strcopy(table->entries[0].host_addr, XCU_TEXT_LEN, "stale");
    Row row = node_row(0);
    row.esxi_ip = std::string(25, '9');
    // In padded columns the 25 characters would run straight into the XCUIP value, the row would
    // lose a column, and the read would fail for another reason.
    write_file(XCU_NODEMAP_PATH, map_text(kStamp, {}) + spaced_row_line(row));
    ASSERT_EQ(GetNetTable(table.get()), 0);
    EXPECT_STREQ(table->entries[0].host_addr, "");
    EXPECT_STREQ(table->entries[0].xcu_addr, "169.254.95.118");
}

struct BrokenMap {
    const char *name;
    std::string text;
    // Only the last log lines are compared, so a case names just those that lead to its failure.
    std::vector<std::string> log_tail;
};

class BrokenMapIsRemoved : public NodeMap, public ::testing::WithParamInterface<BrokenMap> {};

TEST_P(BrokenMapIsRemoved, ReadFailsLogsAndDeletesTheFile) {
    OwnedTable table;
    write_file(XCU_NODEMAP_PATH, GetParam().text);
    DiagLog log;
    EXPECT_EQ(GetNetTable(table.get()), -1);
    EXPECT_FALSE(exists(XCU_NODEMAP_PATH));
    const auto m = log.messages();
    const auto &tail = GetParam().log_tail;
    // Without this check, a log shorter than the tail would make the subtraction below step before
    // the start of the vector.
    ASSERT_GE(m.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(m.end() - static_cast<long>(tail.size()), m.end()), tail);
}

// The rows end after the fifth column: they still count as rows, so the read gets past the count
// and fails at the first XCU address.
std::string without_xcu_ip(int rows) {
    std::string text = stamp_line(kStamp) + header_line();
    for (int i = 0; i < rows; ++i) {
        text += std::to_string(i) + " " + std::to_string(i) + " /dev/ipmi" + std::to_string(i) +
                " vusb0 169.254.95.120\n";
    }
    return text;
}

Row with_long_dev_path() {
    Row r = node_row(0);
    // The path has 22 characters, above the 19 that a value may have.
    r.dev_path = "/dev/ipmi0123456789012";
    return r;
}

// The cases follow the order of the read: time stamp, count, then XCU address before device path
// for each entry. In SecondRowMissing two rows give a count of 2, so logic IDs 0 and 1 are looked
// up; the second row has ID 2, and the lookup of 1 fails.
INSTANTIATE_TEST_SUITE_P(
    Maps, BrokenMapIsRemoved,
    ::testing::Values(
        BrokenMap{"NoTimeStamp",
                  header_line() + row_line(node_row(0)),
                  {"GetNetTable :  gettimestamp fail "}},
        BrokenMap{"NoHeader", stamp_line(kStamp), {"GetNetTable :  getNodeNumber fail "}},
        BrokenMap{"RowsLackXcuIp",
                  without_xcu_ip(2),
                  {"GetNetTable :  nodeNumber 2 ", "GetNetTable :   0 getXCUIP fail "}},
        BrokenMap{"SecondRowMissing",
                  map_text(kStamp, {node_row(0), node_row(2)}),
                  {"GetNetTable :   1 getXCUIP fail "}},
        BrokenMap{"DevPathTooLong",
                  map_text(kStamp, {}) + spaced_row_line(with_long_dev_path()),
                  {"GetNetTable :   0  getIPMI fail "}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NodeMap, MissingMapFailsTheRead) {
    OwnedTable table;
    DiagLog log;
    EXPECT_EQ(GetNetTable(table.get()), -1);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"gettimestamp :  enter.",
                                                        "GetNetTable :  gettimestamp fail "}));
}

// A bad argument says nothing about the map, so unlike a failed read it must not delete the file;
// the log also shows no attempt at the time stamp.
TEST_F(NodeMap, NullTableFailsAndKeepsTheFile) {
    write_map(kStamp, {node_row(0)});
    DiagLog log;
    EXPECT_EQ(GetNetTable(nullptr), -1);
    // Value-initialised, so its pointers are null: a table that was never set up is refused with
    // the same log line as a null one.
    node_table unset{};
    EXPECT_EQ(GetNetTable(&unset), -1);
    EXPECT_TRUE(exists(XCU_NODEMAP_PATH));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"GetNetTable :  (table ==NULL) ",
                                                        "GetNetTable :  (table ==NULL) "}));
}

}  // namespace
