// How a service agent compares what a request asks for with what it holds:
// service types (RFC 2609 section 2.1, OpenSLP's rules), language tags, scope
// lists and attribute tags (RFC 2608 sections 5, 10.4 and 11).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xcu::testbed::slp_agent {

// Case-insensitive compare with runs of white space folded to one blank and
// leading and trailing white space ignored.
bool same_text(std::string_view a, std::string_view b);

// Does a requested service type select the registered one? A leading
// "service:" is optional on either side; a request with a ':' must match the
// whole type, one without selects every concrete type of that abstract type.
bool service_type_matches(std::string_view requested, std::string_view registered);

// Does a request in language tag `requested` find a registration in
// `registered` (RFC 1766 tags, compared without case)? The same tag does, and
// so does a dialect of the registered language: a request in "en-US" finds a
// service registered in "en", one in "en" does not find "en-US".
bool language_matches(std::string_view requested, std::string_view registered);

// Do two comma-separated scope lists share a scope?
bool scopes_intersect(std::string_view a, std::string_view b);

// Wildcard match of a folded pattern ('*' any run) against a folded text.
bool wildcard(std::string_view pat, std::string_view text);

// The items of an attribute list: "(tag=value)" or a keyword "tag", split at
// the commas that stand outside parentheses.
std::vector<std::string> attribute_items(std::string_view list);

// The attributes whose tags the comma-separated tag list selects ('*' is a
// wildcard; an empty tag list selects all), in their order, joined by commas.
std::string select_attributes(std::string_view list, std::string_view tags);

}  // namespace xcu::testbed::slp_agent
