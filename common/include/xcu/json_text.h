// Text for the JSON documents that the service tools print for scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xcu {

// text as a JSON string literal, quotes included. Quotes, backslashes and
// control characters are escaped; bytes that are not UTF-8 (values read from
// files and servers may hold any) become U+FFFD, so that the document always
// parses.
std::string json_string(std::string_view text);

// One JSON object, its members in the order they are added.
class JsonObject {
   public:
    JsonObject &text(std::string_view key, std::string_view value);
    JsonObject &number(std::string_view key, long value);
    JsonObject &flag(std::string_view key, bool value);
    // value: JSON text already (an object, an array, null).
    JsonObject &json(std::string_view key, std::string_view value);
    std::string str() const { return "{" + members_ + "}"; }

   private:
    std::string members_;
};

// A JSON array of items that are JSON text already, with sep between them.
std::string json_array(const std::vector<std::string> &items, std::string_view sep = ", ");

}  // namespace xcu
