/*
 * Checks the JSON writer byte by byte: json_string escapes text and repairs bad UTF-8, and
 * JsonObject strings members together in the order of the calls.
 */
#include "xcu/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonString, EscapesWhatJsonForbidsAndReplacesBytesThatAreNotUtf8) {
    const struct {
        std::string_view in;
        const char *out;
    } cases[] = {
        {"", "\"\""},
        {"a \"b\" \\c/", "\"a \\\"b\\\" \\\\c/\""},
        {std::string_view("\n\t\x1b\x7f\0z", 6), "\"\\u000a\\u0009\\u001b\\u007f\\u0000z\""},
        // two-, three- and four-byte sequences are kept
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        // a lone continuation byte, an overlong form, a surrogate, a cut sequence
        {"a\x80z", "\"a\\ufffdz\""},
        {"\xc0\x80", "\"\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"x\xe2\x82", "\"x\\ufffd\\ufffd\""},
        {"\xf5\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xcu::json_string(c.in), c.out) << c.out;
    }
}

// json() inserts its text unchanged, which is how inner gets nested without having its quotes
// escaped a second time.
TEST(JsonObject, MembersInTheirOrderWithTextEscaped) {
    const std::string inner = xcu::JsonObject().flag("ok", false).json("none", "null").str();
    EXPECT_EQ(xcu::JsonObject()
                  .text("a\"b", "c\n")
                  .number("n", -3)
                  .json("list", xcu::json_array({inner, "1"}))
                  .json("empty", xcu::json_array({}))
                  .str(),
              "{\"a\\\"b\": \"c\\u000a\", \"n\": -3, "
              "\"list\": [{\"ok\": false, \"none\": null}, 1], \"empty\": []}");
}

}  // namespace
