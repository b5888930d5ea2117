/*
 * Picks values out of single lines of the node mapping file: the time stamp from the marker line,
 * a column from a node row. row_value returns a view into the caller's line, so the result lives
 * no longer than that text.
 */
#include "nodemap_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "xcu/strcopy.h"

namespace xcuaccess::nodemap {

namespace {

constexpr std::string_view kStampBlanks = " \t\n\r";
constexpr std::string_view kRowBlanks = " \t\r\n";

}  // namespace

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
    // The marker is 30 characters long, so a line that holds it has a character 29 and substr
    // can't throw. With the marker at the line's start, that character is its final blank, skipped
    // next.
    std::string_view rest = line.substr(kStampNumberAt);
    const size_t start = rest.find_first_not_of(kStampBlanks);
    if (start == std::string_view::npos) {
        return 0L;
    }
    rest.remove_prefix(start);
    rest = rest.substr(0, rest.find_first_of(kStampBlanks)).substr(0, kStampDigitsMax);
    char digits[kStampDigitsMax + 1];
    xcu_strcopy(digits, sizeof digits, rest);
    return std::strtol(digits, nullptr, 10);
}

std::optional<std::string_view> row_value(std::string_view line, int logic_id, int column) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%d", logic_id);
    int index = 0;
    size_t pos = 0;
    while (true) {
        const size_t start = line.find_first_not_of(kRowBlanks, pos);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        // With no blank after the token find_first_of gives npos, the largest size_t, so min picks
        // the line's length.
        const size_t end = std::min(line.find_first_of(kRowBlanks, start), line.size());
        const std::string_view token = line.substr(start, end - start);
        // Compared as text: for logic_id 0 a token "00" counts as another node's.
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

}  // namespace xcuaccess::nodemap
