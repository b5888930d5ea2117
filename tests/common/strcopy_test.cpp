// The bounded copy at the edge of its buffer: N-1, N and N+1 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xcu/strcopy.h"

namespace {

constexpr size_t kCap = 8;
// Guard bytes after the buffer catch any write past it.
constexpr char kGuard = '#';

struct Case {
    size_t src_len;
    std::string kept;
};

class StrcopyEdge : public ::testing::TestWithParam<Case> {};

// With room for 8, sources of 7, 8 and 9 characters all leave 7 and a terminator. The result still
// tells the full source length, not the number of characters copied.
TEST_P(StrcopyEdge, KeepsWhatFitsAndAlwaysTerminates) {
    const Case c = GetParam();
    const std::string src(c.src_len, 'a');
    for (bool counted : {false, true}) {
        // Bytes 8 to 11 lie past the capacity the copy is told. The first 8 are filled too, so the
        // terminator that ends the text must come from the copy.
        char buf[kCap + 4];
        std::memset(buf, kGuard, sizeof buf);
        const size_t r = counted ? xcu_strncopy(buf, kCap, src.data(), src.size())
                                 : xcu_strcopy(buf, kCap, src.c_str());
        EXPECT_EQ(r, c.src_len) << "the result is the source length";
        EXPECT_EQ(std::string(buf), c.kept);
        for (size_t i = kCap; i < sizeof buf; ++i) {
            EXPECT_EQ(buf[i], kGuard) << "byte " << i << " past the buffer was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, StrcopyEdge,
                         ::testing::Values(Case{kCap - 1, std::string(kCap - 1, 'a')},
                                           Case{kCap, std::string(kCap - 1, 'a')},
                                           Case{kCap + 1, std::string(kCap - 1, 'a')}));

// A result below the capacity means that all of it fit: 3 < 4 for "abc", but 4 >= 4 for "abcd",
// whose terminator needs a fifth byte.
TEST(Strcopy, CutIsToldByTheResult) {
    char buf[4];
    EXPECT_LT(xcu_strcopy(buf, sizeof buf, "abc"), sizeof buf);
    EXPECT_GE(xcu_strcopy(buf, sizeof buf, "abcd"), sizeof buf);
}

TEST(Strcopy, NullSourceCopiesTheEmptyText) {
    char buf[4] = "xyz";
    EXPECT_EQ(xcu_strcopy(buf, sizeof buf, static_cast<const char *>(nullptr)), 0u);
    EXPECT_STREQ(buf, "");
}

// There is no room even for a terminator, so the buffer stays as it was, yet the source is still
// measured.
TEST(Strcopy, CapacityZeroWritesNothing) {
    char buf[2] = {kGuard, kGuard};
    EXPECT_EQ(xcu_strcopy(buf, 0, "abc"), 3u);
    EXPECT_EQ(buf[0], kGuard);
}

TEST(Strncopy, StopsAtNEvenWithoutTerminator) {
    // Without a terminator here, measuring the source first would read past the array; the count
    // of 2 has to bound the reading too.
    const char src[3] = {'x', 'y', 'z'};
    char buf[8];
    EXPECT_EQ(xcu_strncopy(buf, sizeof buf, src, 2), 2u);
    EXPECT_STREQ(buf, "xy");
}

TEST(Strcopy, StringViewFormCuts) {
    char buf[4];
    EXPECT_EQ(xcu_strcopy(buf, sizeof buf, std::string_view("hello")), 5u);
    EXPECT_STREQ(buf, "hel");
}

}  // namespace
