/*
 * Writes and reads the node map, a text of one time stamp line, one header line and then one row
 * per node in padded columns. The writers return single lines for the caller to join in that
 * order. The readers take the text apart with next_line, which shortens the view it is given;
 * stamp_of searches for the marker, while row_count and value_of rely on the first two lines being
 * no rows. Values found in rows are views into the text passed in, so they live only as long as it
 * does.
 */
#include "xcu/nodemap_format.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdlib>

#include "xcu/strcopy.h"
#include "xcu/text.h"

namespace xcu::nodemap {

namespace {

void append_column(std::string &line, std::string_view value) {
    line += value;
    if (value.size() < kColumnWidth) {
        line.append(kColumnWidth - value.size(), ' ');
    }
}

}  // namespace

std::string stamp_line(long stamp) {
    std::string line(kStampMarker);
    line += std::to_string(stamp);
    line += '\n';
    return line;
}

std::string header_line() {
    std::string line;
    for (std::string_view name : {"Node", "LogicID", "DevPath", "NIC", "ESXiIP", "XCUIP"}) {
        append_column(line, name);
    }
    line += '\n';
    return line;
}

std::string row_line(const Row &row) {
    std::string line;
    append_column(line, std::to_string(row.node));
    append_column(line, std::to_string(row.logic_id));
    for (std::string_view value : {row.ipmi_path, row.nic, row.host_addr, row.xcu_addr}) {
        append_column(line, value);
    }
    line += '\n';
    return line;
}

std::optional<std::string_view> next_line(std::string_view &text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // Capping find's result before adding 1 keeps npos from wrapping to 0. A line longer than
    // kLineMax is handed out in pieces of at most kLineMax characters, each counted as a line.
    const size_t end = std::min(text.find('\n'), kLineMax - 1) + 1;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(line.size());
    // A reader sees a line only up to a NUL in it.
    return line.substr(0, line.find('\0'));
}

std::string_view strip_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    return line;
}

std::optional<long> stamp_of_line(std::string_view line) {
    if (line.find(kStampMarker) == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(kStampNumberAt);
    const size_t start = rest.find_first_not_of(kBlanks);
    // A marker with nothing after it counts as stamp 0, not as a missing stamp.
    if (start == std::string_view::npos) {
        return 0L;
    }
    rest.remove_prefix(start);
    rest = rest.substr(0, rest.find_first_of(kBlanks)).substr(0, kStampDigitsMax);
    char digits[kStampDigitsMax + 1];
    xcu_strcopy(digits, sizeof digits, rest);
    return std::strtol(digits, nullptr, 10);
}

std::optional<std::string_view> row_value(std::string_view line, int logic_id, int column) {
    char digits[16];
    const auto [digits_end, ec] = std::to_chars(digits, digits + sizeof digits, logic_id);
    assert(ec == std::errc());
    const std::string_view wanted(digits, static_cast<size_t>(digits_end - digits));
    int index = 0;
    size_t pos = 0;
    while (true) {
        const size_t start = line.find_first_not_of(kBlanks, pos);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        const size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
        const std::string_view token = line.substr(start, end - start);
        // The id is compared as text, so 01 in the file does not match 1.
        if (index == logicIDIndex && token != wanted) {
            return std::nullopt;
        }
        if (index == column && index >= logicIDIndex) {
            return token;
        }
        ++index;
        pos = end;
    }
}

std::optional<long> stamp_of(std::string_view text) {
    while (const auto line = next_line(text)) {
        // This tests whether a stamp was found, not its value, so a stamp of 0 is returned too.
        if (const auto stamp = stamp_of_line(strip_line_end(*line))) {
            return stamp;
        }
    }
    return std::nullopt;
}

// A text with only the stamp and header gives 0, an empty one -2. Blank lines don't count, since
// next_line keeps the newline and leaves them one character long.
int row_count(std::string_view text) {
    int lines = 0;
    while (const auto line = next_line(text)) {
        if (line->size() > 1) {
            ++lines;
        }
    }
    // The time stamp line and the header are no node rows.
    return lines - 2;
}

std::optional<std::string_view> value_of(std::string_view text, int logic_id, int column,
                                         std::size_t value_max) {
    assert(column > logicIDIndex);
    // Node rows start at line 2; a row of at most one character is no row.
    int number = 0;
    while (const auto raw = next_line(text)) {
        const std::string_view line = strip_line_end(*raw);
        if (number++ < 2 || line.size() <= 1) {
            continue;
        }
        const auto value = row_value(line, logic_id, column);
        // A value over the limit is passed over and the search goes on, so a later row with the
        // same id can still answer; otherwise the first match wins.
        if (value && value->size() <= value_max) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace xcu::nodemap
