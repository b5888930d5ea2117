// The text rules of the node mapping file, alone.
#include <gtest/gtest.h>

#include "util_nic_check/nodemap_text.h"

using namespace xcuaccess::nodemap;

namespace {

struct StampCase {
    const char *line;
    std::optional<long> stamp;
};

class StampOfLine : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampOfLine, ReadsTheNumberAfterTheMarker) {
    EXPECT_EQ(stamp_of_line(GetParam().line), GetParam().stamp) << GetParam().line;
}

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

constexpr const char *kRow =
    "0                   1                   /dev/ipmi1          vusb1               "
    "169.254.96.120      "
    "169.254.96.118      ";

INSTANTIATE_TEST_SUITE_P(
    Rows, RowValue,
    ::testing::Values(RowCase{kRow, 1, xcuIpIndex, "169.254.96.118"},
                      RowCase{kRow, 1, esxiIpIndex, "169.254.96.120"},
                      RowCase{kRow, 1, IPMIIndex, "/dev/ipmi1"},
                      // Matched by the LogicID column, as whole texts.
                      RowCase{kRow, 0, IPMIIndex, std::nullopt},
                      RowCase{"0 10 /dev/ipmi0", 1, IPMIIndex, std::nullopt},
                      RowCase{"0 01 /dev/ipmi0", 1, IPMIIndex, std::nullopt},
                      RowCase{"0\t1\t/dev/ipmi0", 1, IPMIIndex, "/dev/ipmi0"},
                      // A row with fewer columns yields nothing.
                      RowCase{"0 1 /dev/ipmi1 vusb1", 1, xcuIpIndex, std::nullopt},
                      RowCase{"0", 0, IPMIIndex, std::nullopt},
                      RowCase{"", 0, IPMIIndex, std::nullopt},
                      RowCase{"0 -1 /dev/ipmi9", -1, IPMIIndex, "/dev/ipmi9"}));

TEST(StripLineEnd, RemovesLineFeedAndCarriageReturn) {
    EXPECT_EQ(strip_line_end("abc\n"), "abc");
    EXPECT_EQ(strip_line_end("abc\r\n"), "abc");
    EXPECT_EQ(strip_line_end("abc"), "abc");
    EXPECT_EQ(strip_line_end("\n"), "");
}

}  // namespace
