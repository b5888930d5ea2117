// The format of the node mapping file, alone: the lines its writer makes and
// the rules by which its readers take them apart.
#include <gtest/gtest.h>

#include <string>

#include "xcu/nodemap_format.h"

using namespace xcu::nodemap;

namespace {

// Single lines go through stamp_of_line and row_value as tables of cases, and whole texts through
// stamp_of, row_count, value_of and next_line. An empty optional means that nothing was found,
// which keeps a missing value apart from a stamp of 0. The written lines are first pinned
// character by character and then fed back to the readers, so a change made on one side only shows
// up. Everything works on texts in memory, so the order of the tests doesn't matter.
struct StampCase {
    const char *line;
    std::optional<long> stamp;
};

class StampOfLine : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampOfLine, ReadsTheNumberAfterTheMarker) {
    EXPECT_EQ(stamp_of_line(GetParam().line), GetParam().stamp) << GetParam().line;
}

// The marker decides between a number and nothing: with it, a line without digits gives 0, the
// same as a real stamp of 0; without it, even by one letter as in "Mapping:", the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, StampOfLine,
    ::testing::Values(StampCase{"XCU IN-Band Network Mappings: 1700000000", 1700000000L},
                      StampCase{"XCU IN-Band Network Mappings: 0", 0L},
                      StampCase{"XCU IN-Band Network Mappings: \t  42 trailing", 42L},
                      StampCase{"XCU IN-Band Network Mappings: -5", -5L},
                      // No digits convert to 0; digits stop at the first other character.
                      StampCase{"XCU IN-Band Network Mappings: abc", 0L},
                      StampCase{"XCU IN-Band Network Mappings: 12x34", 12L},
                      StampCase{"XCU IN-Band Network Mappings: ", 0L},
                      // At most 12 characters are converted.
                      StampCase{"XCU IN-Band Network Mappings: 12345678901234", 123456789012L},
                      StampCase{"XCU IN-Band Network Mapping: 5", std::nullopt},
                      StampCase{"Node                LogicID", std::nullopt}));

struct RowCase {
    const char *line;
    int logic_id;
    int column;
    std::optional<std::string_view> value;
};

class RowValue : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowValue, TakesTheColumnOfTheWantedRow) {
    const RowCase c = GetParam();
    EXPECT_EQ(row_value(c.line, c.logic_id, c.column), c.value) << c.line;
}

// Node is 0 and LogicID is 1, so a match by the wrong column would show.
constexpr const char *kRow =
    "0                   1                   /dev/ipmi1          vusb1               "
    "169.254.96.120      "
    "169.254.96.118      ";

// Tabs part columns as blanks do, and -1 is looked up like other IDs.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowValue,
    ::testing::Values(RowCase{kRow, 1, kXcuIpIndex, "169.254.96.118"},
                      RowCase{kRow, 1, kEsxiIpIndex, "169.254.96.120"},
                      RowCase{kRow, 1, IPMIIndex, "/dev/ipmi1"},
                      // Matched by the LogicID column, as whole texts.
                      RowCase{kRow, 0, IPMIIndex, std::nullopt},
                      RowCase{"0 10 /dev/ipmi0", 1, IPMIIndex, std::nullopt},
                      RowCase{"0 01 /dev/ipmi0", 1, IPMIIndex, std::nullopt},
                      RowCase{"0\t1\t/dev/ipmi0", 1, IPMIIndex, "/dev/ipmi0"},
                      // A row with fewer columns yields nothing.
                      RowCase{"0 1 /dev/ipmi1 vusb1", 1, kXcuIpIndex, std::nullopt},
                      RowCase{"0", 0, IPMIIndex, std::nullopt},
                      RowCase{"", 0, IPMIIndex, std::nullopt},
                      RowCase{"0 -1 /dev/ipmi9", -1, IPMIIndex, "/dev/ipmi9"}));

TEST(StripLineEnd, RemovesLineFeedAndCarriageReturn) {
    EXPECT_EQ(strip_line_end("abc\n"), "abc");
    EXPECT_EQ(strip_line_end("abc\r\n"), "abc");
    EXPECT_EQ(strip_line_end("abc"), "abc");
    // A line that holds only its line end becomes an empty text.
    EXPECT_EQ(strip_line_end("\n"), "");
}

TEST(WrittenLines, KeepTheirTextsAndWidths) {
    EXPECT_EQ(stamp_line(1700000000L), "XCU IN-Band Network Mappings: 1700000000\n");
    EXPECT_EQ(stamp_line(0), "XCU IN-Band Network Mappings: 0\n");
    EXPECT_EQ(header_line(),
              "Node                LogicID             DevPath             NIC                 "
              "ESXiIP              XCUIP               \n");
    // The empty device path still takes its 20 blanks, so the later columns keep their places for
    // the eye, though a reader that splits at blanks sees one column fewer.
    EXPECT_EQ(row_line({1, -1, "", "vusb1", "169.254.100.120", "169.254.100.118"}),
              "1                   -1                                      vusb1               "
              "169.254.100.120     169.254.100.118     \n");
    // A value of the column's width or more is written whole, with no padding.
    EXPECT_EQ(row_line({0, 0, std::string(20, 'p'), "n", "h", "x"}),
              "0                   0                   " + std::string(20, 'p') +
                  "n                   h                   x                   \n");
}

TEST(WrittenLines, ReadBackByTheReaders) {
    const std::string text =
        stamp_line(42) + header_line() +
        row_line({0, 1, "/dev/ipmi1", "vusb1", "169.254.96.120", "169.254.96.118"}) +
        row_line({1, 0, "/dev/ipmi0", "vusb0", "", ""});
    EXPECT_EQ(stamp_of(text), 42L);
    // The row with empty addresses counts too, since a row is counted without a look at its
    // columns.
    EXPECT_EQ(row_count(text), 2);
    EXPECT_EQ(value_of(text, 1, kXcuIpIndex, 19), "169.254.96.118");
    EXPECT_EQ(value_of(text, 1, kEsxiIpIndex, 19), "169.254.96.120");
    EXPECT_EQ(value_of(text, 0, IPMIIndex, 19), "/dev/ipmi0");
    // Empty columns leave the row short: the value is missing, not empty.
    EXPECT_EQ(value_of(text, 0, kXcuIpIndex, 19), std::nullopt);
}

TEST(NextLine, TakesPiecesOfAtMost255CharactersAndStopsAtANul) {
    // 254 characters and the line feed make 255, the longest line that still comes out in one
    // piece.
    const std::string fits = std::string(254, 'a') + "\n";
    const std::string longer = std::string(300, 'b') + "\n";
    // The length 4 is given because the literal would otherwise end at its NUL.
    std::string text = fits + longer + std::string("c\0d\n", 4) + "e";
    // Each call moves this view past the piece it returns; the view points into text, which must
    // stay unchanged meanwhile.
    std::string_view rest = text;
    EXPECT_EQ(next_line(rest), fits);
    EXPECT_EQ(next_line(rest), std::string(255, 'b'));
    // 300 - 255 = 45 characters are left of the long line, and they come as a piece of their own
    // with the line end.
    EXPECT_EQ(next_line(rest), std::string(45, 'b') + "\n");
    // The piece stops at the NUL, but the whole line is used up: "d" and its line feed are
    // skipped, and the next call starts at "e".
    EXPECT_EQ(next_line(rest), "c");
    // A last line without a line end is still returned; only after it does the result become
    // empty.
    EXPECT_EQ(next_line(rest), "e");
    EXPECT_EQ(next_line(rest), std::nullopt);
}

}  // namespace
