/*
 * Lays out text tables for the simulator's listings in two ways. fixed_row works on one row at a
 * time with widths set by the caller, so an overlong value pushes the rest of its row to the
 * right. esxcli_table needs all rows up front, because it measures every cell before it writes the
 * first line. Both strip trailing blanks and end each line with a newline.
 */
#include "columns.h"

#include <algorithm>

namespace xcu::testbed::esx {

std::string fixed_row(std::initializer_list<std::string_view> values,
                      std::initializer_list<size_t> widths) {
    std::string line;
    auto width = widths.begin();
    size_t i = 0;
    for (std::string_view v : values) {
        line += v;
        if (++i == values.size()) {
            break;
        }
        size_t w = width != widths.end() ? *width++ : 0;
        // With width 8, "vmnic0" gets 2 blanks; a value of 8 or more characters still gets one, so
        // neighbours never run together. A column without a width counts as 0.
        line.append(v.size() < w ? w - v.size() : 1, ' ');
    }
    while (!line.empty() && line.back() == ' ') {  // an empty last value leaves no tail
        line.pop_back();
    }
    return line + "\n";
}

std::string join(const std::vector<std::string> &names, std::string_view separator) {
    std::string out;
    for (const std::string &n : names) {
        if (!out.empty()) {
            out += separator;
        }
        out += n;
    }
    return out;
}

std::string esxcli_table(const std::vector<TableColumn> &columns,
                         const std::vector<std::vector<std::string>> &rows) {
    std::vector<size_t> widths;
    for (size_t c = 0; c < columns.size(); ++c) {
        size_t w = columns[c].header.size();
        for (const auto &row : rows) {
            // A row may have fewer cells than there are columns; a missing cell counts as width 0
            // here and prints as blanks below.
            w = std::max(w, c < row.size() ? row[c].size() : 0);
        }
        widths.push_back(w);
    }
    auto line = [&](auto cell_of) {
        std::string out;
        for (size_t c = 0; c < columns.size(); ++c) {
            std::string cell = cell_of(c);
            std::string pad(widths[c] - std::min(widths[c], cell.size()), ' ');
            out += c ? "  " : "";
            out += columns[c].right ? pad + cell : cell + pad;
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        return out + "\n";
    };
    std::string out = line([&](size_t c) { return columns[c].header; });
    out += line([&](size_t c) { return std::string(widths[c], '-'); });
    for (const auto &row : rows) {
        out += line([&](size_t c) { return c < row.size() ? row[c] : std::string(); });
    }
    return out;
}

}  // namespace xcu::testbed::esx
