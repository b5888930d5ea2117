// The format of the node mapping file, shared by its writer (XCUNTService)
// and its readers (the node network map of libxcuaccess).
//
// Line 1 holds the marker and the time stamp, line 2 the column header, every
// further line one node row. Columns are left-justified and padded with blanks
// to kColumnWidth characters; readers split rows at blanks, so a value holds
// no blank, and one of kColumnWidth characters or more runs into the next.
// Readers take lines of at most kLineMax characters: a longer one is read as
// several.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xcu::nodemap {

// Line 1 starts with the marker; the number is read from character 29 on.
inline constexpr std::string_view kStampMarker = "XCU IN-Band Network Mappings: ";
inline constexpr std::size_t kStampNumberAt = 29;
// The number is taken from at most this many characters.
inline constexpr std::size_t kStampDigitsMax = 12;

inline constexpr std::size_t kColumnWidth = 20;
inline constexpr std::size_t kLineMax = 255;

// Columns of a node row that readers look up; column 0 (Node) and 3 (NIC) are
// written only.
inline constexpr int logicIDIndex = 1;
inline constexpr int IPMIIndex = 2;
inline constexpr int kEsxiIpIndex = 4;
inline constexpr int kXcuIpIndex = 5;

// One node row as written.
struct Row {
    int node;
    int logic_id;
    std::string_view ipmi_path;
    std::string_view nic;
    std::string_view host_addr;
    std::string_view xcu_addr;
};

// The lines as they are written, each with its line end.
std::string stamp_line(long stamp);
std::string header_line();
std::string row_line(const Row &row);

// The next line of text as readers take it, with its line end: at most
// kLineMax characters, and only those before a NUL. Nothing at the end of text.
std::optional<std::string_view> next_line(std::string_view &text);

// The line without its line end ("\n", "\r\n").
std::string_view strip_line_end(std::string_view line);

// The time stamp of a line (line end removed) that holds the marker; nothing
// for any other line.
std::optional<long> stamp_of_line(std::string_view line);

// The value in `column` of a node row (line end removed) whose LogicID column
// is logic_id in decimal, compared as whole texts; nothing when the row is
// another node's or has no such column. Rows split at blanks and tabs.
std::optional<std::string_view> row_value(std::string_view line, int logic_id, int column);

// Readings of a whole file's text.
// The time stamp of the first line that holds the marker.
std::optional<long> stamp_of(std::string_view text);
// Lines of more than one character with their line end, less the time stamp
// line and the header: negative for a file that lacks them.
int row_count(std::string_view text);
// row_value of the first node row (line 2 on) of logic_id whose value in
// `column` has at most value_max characters.
std::optional<std::string_view> value_of(std::string_view text, int logic_id, int column,
                                         std::size_t value_max);

}  // namespace xcu::nodemap
