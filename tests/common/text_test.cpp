// The text helpers and the C-face guard of the product's support tier.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "xcu/c_guard.h"
#include "xcu/text.h"

namespace {

struct TrimCase {
    std::string_view in;
    std::string_view out;
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, DropsBlanksAtBothEndsOnly) { EXPECT_EQ(xcu::trim(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Texts, Trim,
                         ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n", ""},
                                           TrimCase{"a", "a"}, TrimCase{" \ta b\r\n", "a b"},
                                           TrimCase{"key = value\r", "key = value"},
                                           TrimCase{"\n\nx", "x"}));

// In the first text the newlines are the outermost characters and no longer blanks, so the spaces
// behind them stay. In the second the outer spaces go and trimming stops at the newline.
TEST(Trim, TheBlanksCanBeNarrowed) {
    EXPECT_EQ(xcu::trim("\n a \n", " "), "\n a \n");
    EXPECT_EQ(xcu::trim("  a\n  ", " "), "a\n");
}

// The view starts 2 characters into the same memory, so nothing was copied and the text must
// outlive the result.
TEST(Trim, ResultIsAViewIntoTheText) {
    const std::string text = "  word  ";
    const std::string_view t = xcu::trim(text);
    EXPECT_EQ(t.data(), text.data() + 2);
}

TEST(EqualsIgnoreCase, ComparesAsciiLettersWithoutCase) {
    EXPECT_TRUE(xcu::equals_ignore_case("https", "HTTPS"));
    EXPECT_TRUE(xcu::equals_ignore_case("HtTpS", "hTtPs"));
    EXPECT_TRUE(xcu::equals_ignore_case("", ""));
    EXPECT_FALSE(xcu::equals_ignore_case("https", "http"));
    EXPECT_FALSE(xcu::equals_ignore_case("http", "https"));
    // Only letters fold: '@' and '`' sit next to 'A' and 'a'.
    EXPECT_FALSE(xcu::equals_ignore_case("@", "`"));
    // These pairs differ by just the bit 0x20 that separates upper from lower case, so folding by
    // that bit without a check for letters would make them equal.
    EXPECT_FALSE(xcu::equals_ignore_case("[", "{"));
}

TEST(CGuard, PassesTheResultThrough) {
    EXPECT_EQ(xcu::c_guard(-1, [] { return 7; }), 7);
}

TEST(CGuard, AnyEscapingExceptionBecomesTheFailure) {
    EXPECT_EQ(xcu::c_guard(-1, []() -> int { throw std::bad_alloc(); }), -1);
    // An int has no std::exception base, so the guard can't rely on catching that type alone.
    EXPECT_EQ(xcu::c_guard(-1, []() -> int { throw 3; }), -1);
    EXPECT_EQ(xcu::c_guard(nullptr, []() -> const char * { throw std::runtime_error("x"); }),
              nullptr);
}

// The failure may be a function instead of a value. It is called only after a throw, so the count
// is 0 after the first guard and 1 after the second.
TEST(CGuard, AFailureFunctionRunsOnlyOnFailure) {
    int calls = 0;
    const auto failed = [&calls]() noexcept {
        ++calls;
        return 1;
    };
    EXPECT_EQ(xcu::c_guard(failed, [] { return 0; }), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(xcu::c_guard(failed, []() -> int { throw std::bad_alloc(); }), 1);
    EXPECT_EQ(calls, 1);
}

// With no result there is nothing to hand a failure back through: the exception ends the body and
// the caller just goes on.
TEST(CGuard, AFaceWithoutResultStopsWhereTheExceptionWasThrown) {
    int reached = 0;
    xcu::c_guard([&reached] {
        reached = 1;
        throw std::bad_alloc();
    });
    EXPECT_EQ(reached, 1);
    // Checked by the compiler without running the guard: no exception may leave it into C code.
    static_assert(noexcept(xcu::c_guard([] {})));
}

}  // namespace
