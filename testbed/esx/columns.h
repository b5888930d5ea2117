// The two table layouts of the hypervisor's tools.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace xcu::testbed::esx {

// One row of an esxcfg table: every value but the last padded with blanks to
// its column's width and followed by at least one blank; the last one as is.
std::string fixed_row(std::initializer_list<std::string_view> values,
                      std::initializer_list<size_t> widths);

// The names joined by the separator ("vmnic0,vmnic1").
std::string join(const std::vector<std::string> &names, std::string_view separator);

// An esxcli table: headers, a line of dashes under each, then the rows; each
// column as wide as its widest entry, columns two blanks apart; numbers and
// booleans are right-aligned.
struct TableColumn {
    std::string header;
    bool right = false;
};
std::string esxcli_table(const std::vector<TableColumn> &columns,
                         const std::vector<std::vector<std::string>> &rows);

}  // namespace xcu::testbed::esx
