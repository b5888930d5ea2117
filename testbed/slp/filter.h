// Search filters of service requests (RFC 2608 section 8.1, the LDAPv3 string
// form of RFC 2254) evaluated against a registration's attribute list.
#pragma once

#include <optional>
#include <string_view>

namespace xcu::testbed::slp_agent {

// True or false when the filter is well formed, nothing when it is not.
// Tags compare without regard to case; values compare as integers when both
// are integers, otherwise as texts without regard to case and with white
// space folded; '*' in an equality value is a wildcard; "~=" is equality.
std::optional<bool> filter_matches(std::string_view filter, std::string_view attributes);

}  // namespace xcu::testbed::slp_agent
