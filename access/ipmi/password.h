// The in-band password rule: a pure function of the XCU's 8-byte user ID.
#pragma once

#include <cstdint>

namespace xcu::access {

// Writes exactly 8 characters of XCU_PASSWORD_ALPHABET into password (no
// terminator), derived from the 8 bytes of user_id.
void util_pw_gen(const uint8_t *user_id, char *password);

}  // namespace xcu::access
