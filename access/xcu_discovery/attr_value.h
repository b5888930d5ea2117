// Reading a port or address value out of an SLP attribute list the way the
// XCU's two generations write it.
#pragma once

#include <optional>
#include <string_view>

namespace xcu::access::discovery {

// Where a name first occurs in the list; an occurrence that starts the text
// not_prefix_of (the https name, when looking for the http one) does not count.
std::optional<size_t> find_name(std::string_view list, std::string_view name,
                                std::string_view not_prefix_of = {});

// First generation: the text between the first '=' after the name and the
// first ')' after the name. Absent when either is missing or the ')' comes first.
std::optional<std::string_view> value_in_parens(std::string_view list, std::string_view name,
                                                std::string_view not_prefix_of = {});

// Second generation: the text between the first ':' after the name and the next ':'.
std::optional<std::string_view> value_in_colons(std::string_view list, std::string_view name,
                                                std::string_view not_prefix_of = {});

}  // namespace xcu::access::discovery
