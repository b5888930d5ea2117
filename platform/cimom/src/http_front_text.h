// Whether a request body is text that XML 1.0 allows (section 2.2, Char):
// well-formed UTF-8 without surrogates, code points up to U+10FFFF, no
// control characters but tab, LF and CR (NUL bytes at the very end only, as a
// terminator), and character references that name such a character. The XML
// parser decodes references without that check, and what it lets through (a
// NUL that cuts a value, a surrogate) would be stored and written back in
// answers no strict client can read.
#pragma once

#include <string_view>

namespace xcu::cimom::detail {

bool is_xml_text(std::string_view body);

}  // namespace xcu::cimom::detail
