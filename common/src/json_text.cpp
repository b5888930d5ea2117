/*
 * Builds JSON text by appending to strings. json_string quotes and escapes any bytes into a valid
 * JSON string; JsonObject collects its members in one string, and its typed methods all pass
 * through json, which places the comma and quotes the key. Values given to json and items given to
 * json_array go in as they are, so they must already be JSON.
 */
#include "xcu/json_text.h"

#include <cstdio>

namespace xcu {

namespace {

constexpr std::string_view kReplacement = "\\ufffd";

// Length of the well-formed UTF-8 sequence at the start of s, or 0.
size_t utf8_length(std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    size_t n = 0;
    // Only the second byte's range depends on the lead: E0 and F0 raise its lower end to shut out
    // overlong forms, ED lowers the upper end to shut out surrogates, and F4 to stop at U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s.size() < n || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < n; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return n;
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        size_t used = 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((used = utf8_length(text)) != 0) {
            out += text.substr(0, used);
        } else {
            // Only one byte is skipped, so decoding resumes at the next: E2 82 28 gives two
            // replacements and then the character 0x28.
            out += kReplacement;
            used = 1;
        }
        text.remove_prefix(used);
    }
    out += '"';
    return out;
}

}  // namespace xcu

namespace xcu {

JsonObject &JsonObject::json(std::string_view key, std::string_view value) {
    if (!members_.empty()) {
        members_ += ", ";
    }
    members_ += json_string(key);
    members_ += ": ";
    members_ += value;
    return *this;
}

JsonObject &JsonObject::text(std::string_view key, std::string_view value) {
    return json(key, json_string(value));
}

JsonObject &JsonObject::number(std::string_view key, long value) {
    return json(key, std::to_string(value));
}

JsonObject &JsonObject::flag(std::string_view key, bool value) {
    return json(key, value ? "true" : "false");
}

std::string json_array(const std::vector<std::string> &items, std::string_view sep) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += sep;
        }
        out += items[i];
    }
    return out + "]";
}

}  // namespace xcu
