// What the log shows in place of a password: always the same text, so that
// neither the password nor its length can be read from it.
#pragma once

namespace xcuaccess::internal {

inline constexpr char kPasswordMask[] = "********";

}  // namespace xcuaccess::internal
