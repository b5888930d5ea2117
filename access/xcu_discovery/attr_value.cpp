/*
 * Cuts values out of an attribute list by plain text search, without parsing the list as a whole.
 * Both value readers first place the name with find_name, then look for their delimiters behind
 * it. The views returned point into the caller's list and are valid only as long as that text is.
 */
#include "attr_value.h"

namespace xcu::access::discovery {

// With name "cimxml-http" and not_prefix_of "cimxml-https", an https entry that comes first is
// skipped and the search goes on one character later.
std::optional<size_t> find_name(std::string_view list, std::string_view name,
                                std::string_view not_prefix_of) {
    size_t at = list.find(name);
    while (at != std::string_view::npos) {
        if (not_prefix_of.empty() || list.substr(at, not_prefix_of.size()) != not_prefix_of) {
            return at;
        }
        at = list.find(name, at + 1);
    }
    return std::nullopt;
}

std::optional<std::string_view> value_in_parens(std::string_view list, std::string_view name,
                                                std::string_view not_prefix_of) {
    auto at = find_name(list, name, not_prefix_of);
    if (!at) {
        return std::nullopt;
    }
    size_t after = *at + name.size();
    size_t eq = list.find('=', after);
    size_t close = list.find(')', after);
    // A ')' before the '=' means the name has no value of its own: in "(a),(b=1)" a search for "a"
    // would otherwise return b's text. "(a=)" gives an empty value, not an absent one.
    if (eq == std::string_view::npos || close == std::string_view::npos || close < eq) {
        return std::nullopt;
    }
    return list.substr(eq + 1, close - eq - 1);
}

std::optional<std::string_view> value_in_colons(std::string_view list, std::string_view name,
                                                std::string_view not_prefix_of) {
    auto at = find_name(list, name, not_prefix_of);
    if (!at) {
        return std::nullopt;
    }
    size_t first = list.find(':', *at + name.size());
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    size_t second = list.find(':', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    return list.substr(first + 1, second - first - 1);
}

}  // namespace xcu::access::discovery
