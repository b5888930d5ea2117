#include "http_front_text.h"

#include <cstdint>

namespace xcu::cimom::detail {

namespace {

bool is_xml_char(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The character of the reference at s ("&#...;"), or true when it is not a
// complete reference (which the XML parser refuses on its own).
bool reference_ok(std::string_view s) {
    size_t i = 2;
    int base = 10;
    if (i < s.size() && s[i] == 'x') {
        base = 16;
        ++i;
    }
    uint32_t v = 0;
    size_t digits = 0;
    for (; i < s.size() && s[i] != ';'; ++i, ++digits) {
        char ch = s[i];
        int d = ch >= '0' && ch <= '9'                 ? ch - '0'
                : base == 16 && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : base == 16 && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                       : -1;
        if (d < 0)
            return true;
        v = v > 0x10FFFF ? v : v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    return i == s.size() || digits == 0 || is_xml_char(v);
}

}  // namespace

bool is_xml_text(std::string_view body) {
    const auto *p = reinterpret_cast<const unsigned char *>(body.data());
    size_t n = body.size();
    // The document's C terminator sent with it ends the text (the XCU
    // importer's GetClass requests carry one, and real CIM servers take them).
    while (n > 0 && p[n - 1] == 0) --n;
    for (size_t i = 0; i < n;) {
        unsigned char b = p[i];
        uint32_t c;
        size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1Fu;
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0Fu;
            len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07u;
            len = 4;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3Fu);
        }
        // Overlong forms and surrogates are not UTF-8.
        if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || !is_xml_char(c))
            return false;
        if (c == '&' && i + 1 < n && p[i + 1] == '#' && !reference_ok(body.substr(i)))
            return false;
        i += len;
    }
    return true;
}

}  // namespace xcu::cimom::detail
