// Text helpers of the product: the one trim and the one case-blind compare.
#pragma once

#include <string_view>

namespace xcu {

// Blanks of the product's text files and command outputs.
inline constexpr std::string_view kBlanks = " \t\r\n";

// s without the leading and trailing characters of blanks; a view into s.
std::string_view trim(std::string_view s, std::string_view blanks = kBlanks);

// True when a and b hold the same text, ASCII letters compared without case.
bool equals_ignore_case(std::string_view a, std::string_view b);

}  // namespace xcu
