// The in-band password rule, alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "ipmi/password.h"
#include "xcu/settings.h"

using xcu::access::util_pw_gen;

namespace {

// The tests hold util_pw_gen against a second computation, expected(), and against values worked
// out by hand. The rule reads the 8-byte user ID as four 16-bit words, multiplies the first by the
// third and the second by the fourth, and turns each byte of the two products, highest first, into
// an alphabet entry by its remainder modulo 62. Expected texts are built from
// XCU_PASSWORD_ALPHABET, so they follow a change of its order.
const std::string kAlphabet = XCU_PASSWORD_ALPHABET;

std::string password_of(std::array<uint8_t, 8> id) {
    // The ninth byte stays zero; the result is still taken by length, as util_pw_gen writes eight
    // characters and no end mark.
    char pw[9] = {};
    util_pw_gen(id.data(), pw);
    return std::string(pw, 8);
}

// The rule written out once more, the long way: products of big-endian words.
std::string expected(std::array<uint8_t, 8> b) {
    const uint32_t w0 = b[0] * 256u + b[1], w1 = b[2] * 256u + b[3], w2 = b[4] * 256u + b[5],
                   w3 = b[6] * 256u + b[7];
    // The largest product, 65535 x 65535 = 4294836225, still fits 32 bits, so nothing is lost.
    const uint32_t p[2] = {w0 * w2, w1 * w3};
    std::string pw;
    for (uint32_t v : p) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            pw += kAlphabet[((v >> shift) & 0xFF) % 62];
        }
    }
    return pw;
}

TEST(Password, AllZeroUserIdGivesEightTimesTheFirstEntry) {
    EXPECT_EQ(password_of({}), std::string(8, kAlphabet[0]));
}

TEST(Password, ShortUserIdIsDerivedOverAllEightBytes) {
    // "ab" and six zero bytes: w2 and w3 are 0, so both products are 0.
    EXPECT_EQ(password_of({'a', 'b', 0, 0, 0, 0, 0, 0}), std::string(8, kAlphabet[0]));
    // "abcde": w2 = 'e' << 8, w3 = 0.
    const std::array<uint8_t, 8> id{'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    EXPECT_EQ(password_of(id), expected(id));
    // Only w0 x w2 is non-zero here, which shows that the fifth byte counts.
    EXPECT_NE(password_of(id), std::string(8, kAlphabet[0]));
}

TEST(Password, KnownUserIds) {
    for (const auto &id :
         {std::array<uint8_t, 8>{'U', 'S', 'E', 'R', 'I', 'D', '0', '1'},
          std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          std::array<uint8_t, 8>{0x00, 0x01, 0x00, 0x01, 0x00, 0x3E, 0x00, 0x3F}}) {
        EXPECT_EQ(password_of(id), expected(id));
    }
    // 1 x 62 = 0x3E: byte 3 is 62 mod 62 = 0; 1 x 63 = 0x3F: byte 7 is 1.
    EXPECT_EQ(password_of({0, 1, 0, 1, 0, 0x3E, 0, 0x3F}),
              std::string(7, kAlphabet[0]) + kAlphabet[1]);
}

TEST(Password, AlwaysEightCharactersOfTheAlphabet) {
    uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::array<uint8_t, 8> id{};
        for (auto &b : id) {
            // The fixed seed and the wrap at 32 bits give the same user IDs in every run, so a
            // failure can be repeated.
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        char pw[10] = {};
        // A mark right behind the eight characters, to catch a write of a ninth one, such as an
        // end mark.
        pw[8] = '!';
        util_pw_gen(id.data(), pw);
        EXPECT_EQ(pw[8], '!') << "wrote past 8 characters";
        for (int i = 0; i < 8; ++i) {
            ASSERT_NE(kAlphabet.find(pw[i]), std::string::npos);
        }
        ASSERT_EQ(password_of(id), password_of(id)) << "same user ID, same password";
    }
}

// The remainder modulo 62 needs exactly 62 entries; comparing the sorted text also rules out
// doubles.
TEST(Password, AlphabetIsAPermutationOfLettersAndDigits) {
    std::string sorted = kAlphabet;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

}  // namespace
