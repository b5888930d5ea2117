// The text of a string that the caller owns; the string is released.
#pragma once

#include <cmpift.h>

#include <string>

#include "xcunative/support.h"

namespace xcu::cimom {

inline std::string take_text(CMPIString *s) {
    native::Owned<CMPIString> owned(s);
    return std::string(native::text_of(s));
}

}  // namespace xcu::cimom
