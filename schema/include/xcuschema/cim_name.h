// Names that the importer takes from the XCU and writes into requests, file
// names and registration entries: only letters, digits and "_", so that no
// name can carry markup, a path step or a line of its own.
#pragma once

#include <string_view>

namespace xcu::schema {

constexpr bool is_cim_name(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace xcu::schema
