// The text rules of the node mapping file, free of any file access so that
// they can be tested alone.
#pragma once

#include <optional>
#include <string_view>

namespace xcuaccess::nodemap {

// Marker of line 1; the number starts at character 29 of that line.
inline constexpr std::string_view kStampMarker = "XCU IN-Band Network Mappings: ";
inline constexpr size_t kStampNumberAt = 29;
// The number is taken from at most this many characters.
inline constexpr size_t kStampDigitsMax = 12;
// A stale map: the time stamp is this many seconds old or older.
inline constexpr long kStaleSeconds = 900;

// Columns of a node row.
inline constexpr int logicIDIndex = 1;
inline constexpr int IPMIIndex = 2;
inline constexpr int esxiIpIndex = 4;
inline constexpr int xcuIpIndex = 5;

// The line without its line end ("\n", "\r\n").
std::string_view strip_line_end(std::string_view line);

// The time stamp of a line that holds the marker; nothing for any other line.
std::optional<long> stamp_of_line(std::string_view line);

// The value in column `column` of a node row whose LogicID column is logic_id
// written in decimal; nothing when the row is another node's or too short.
// Rows are split at blanks and tabs; `line` has its line end removed.
std::optional<std::string_view> row_value(std::string_view line, int logic_id, int column);

}  // namespace xcuaccess::nodemap
