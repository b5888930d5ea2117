// Text for the JSON documents that the service tools print for scripts.
#pragma once

#include <string>
#include <string_view>

namespace xcu {

// text as a JSON string literal, quotes included. Quotes, backslashes and
// control characters are escaped; bytes that are not UTF-8 (values read from
// files and servers may hold any) become U+FFFD, so that the document always
// parses.
std::string json_string(std::string_view text);

}  // namespace xcu
