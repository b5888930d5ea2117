#include "password.h"

#include <string_view>

#include "xcu/settings.h"
#include "xcuaccess/limits.h"

namespace xcu::access {

namespace {

// Shared with the XCUs, which set up their in-band accounts with the same table.
constexpr std::string_view kAlphabet = XCU_PASSWORD_ALPHABET;
static_assert(kAlphabet.size() == 62, "the password alphabet has 62 characters");

constexpr uint32_t word(const uint8_t *b) { return static_cast<uint32_t>(b[0]) << 8 | b[1]; }

}  // namespace

void util_pw_gen(const uint8_t *user_id, char *password) {
    // Two 16 x 16-bit products never overflow 32 bits.
    const uint32_t p0 = word(user_id) * word(user_id + 4);
    const uint32_t p1 = word(user_id + 2) * word(user_id + 6);
    const uint8_t bytes[XCU_CREDENTIAL_LEN] = {
        static_cast<uint8_t>(p0 >> 24), static_cast<uint8_t>(p0 >> 16),
        static_cast<uint8_t>(p0 >> 8),  static_cast<uint8_t>(p0),
        static_cast<uint8_t>(p1 >> 24), static_cast<uint8_t>(p1 >> 16),
        static_cast<uint8_t>(p1 >> 8),  static_cast<uint8_t>(p1),
    };
    for (int i = 0; i < XCU_CREDENTIAL_LEN; ++i) {
        password[i] = kAlphabet[bytes[i] % kAlphabet.size()];
    }
}

}  // namespace xcu::access
