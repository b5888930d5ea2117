// What a log or a printed line shows in place of a password: always the same
// text, so that neither the password nor its length can be read from it.
#pragma once

namespace xcu {

inline constexpr char kPasswordMask[] = "********";

}  // namespace xcu
