// The port file: what read_schema takes from it and what write_schema leaves.
#include <gtest/gtest.h>

#include <string>

#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcuaccess/xcu_cimom_connect.h"

using namespace xcu::test;

namespace {

// Drives read_schema and write_schema against a real file at XCU_PORT_FILE_PATH. The tests share
// that one path, so each first puts it into the state it needs: a text, nothing, a directory or a
// link. Both calls answer 0 for success and 1 for failure; reading is also judged by its two
// output buffers, writing by the raw text left on disk.
TEST(PortFile, FirstLineDecidesPortAndScheme) {
    struct Case {
        const char *text;  // null: no file
        int result;
        const char *port, *scheme;
    };
    // Only the first four characters of the first line count, and they must be a known port:
    // "59890" still reads as 5989, while "15989" and " 5989" fail because the match starts at the
    // very first character.
    const Case cases[] = {
        {"5989", 0, "5989", "https"},
        {"5988", 0, "5988", "http"},
        {"5988\n5989\n", 0, "5988", "http"},
        {"59890", 0, "5989", "https"},
        {"8080", 1, "", ""},
        {" 5989", 1, "", ""},
        {"598", 1, "", ""},
        {"", 1, "", ""},
        {"\n5989", 1, "", ""},
        {"5988 and a first line longer than 19 characters\n", 0, "5988", "http"},
        {"5989\r\n", 0, "5989", "https"},
        {"15989", 1, "", ""},
        {"https\n5989\n", 1, "", ""},
        {nullptr, 1, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        remove_file(XCU_PORT_FILE_PATH);
        if (c.text)
            write_file(XCU_PORT_FILE_PATH, c.text);
        // Zeroed so that a failed read can be checked as two empty strings.
        char port[XCU_SCHEMA_PORT_MIN] = {};
        char scheme[XCU_SCHEMA_SCHEME_MIN] = {};
        EXPECT_EQ(read_schema(port, scheme), c.result);
        EXPECT_STREQ(port, c.port);
        EXPECT_STREQ(scheme, c.scheme);
    }
}

TEST(PortFile, WriteReplacesTheWholeFileWithoutLineEnd) {
    // The old text is longer than the new one, so a write that didn't truncate would leave "5988
    // and a long tail".
    write_file(XCU_PORT_FILE_PATH, "5989 and a long tail\n");
    EXPECT_EQ(write_schema("5988"), 0);
    EXPECT_EQ(read_file(XCU_PORT_FILE_PATH), std::optional<std::string>("5988"));
}

TEST(PortFile, WriteFailsWhereTheFileCantBeCreated) {
    remove_file(XCU_PORT_FILE_PATH);
    // A directory at the path makes opening it for writing fail even for root, whom permission
    // bits would not stop.
    ASSERT_EQ(mkdir(XCU_PORT_FILE_PATH, 0755), 0);
    EXPECT_EQ(write_schema("5988"), 1);
    rmdir(XCU_PORT_FILE_PATH);
}

// A link planted in place of the port file is not written through: the call
// fails and the link's target keeps its text.
TEST(PortFile, WriteDoesNotFollowALink) {
    // The target exists and can be written, so following the link would succeed and turn "kept"
    // into "5989".
    const std::string target = std::string(XCU_PORT_FILE_PATH) + ".target";
    write_file(target, "kept");
    remove_file(XCU_PORT_FILE_PATH);
    ASSERT_EQ(symlink(target.c_str(), XCU_PORT_FILE_PATH), 0);
    EXPECT_EQ(write_schema("5989"), 1);
    EXPECT_EQ(read_file(target), std::optional<std::string>("kept"));
    remove_file(XCU_PORT_FILE_PATH);
    remove_file(target);
}

// What write_schema writes is what read_schema reads back.
TEST(PortFile, WrittenPortIsReadBack) {
    struct Case {
        const char *written;
        int result;
        const char *port, *scheme;
    };
    // write_schema doesn't check its text: "15989" and the empty string are stored with result 0,
    // and only read_schema refuses them.
    for (Case c : {Case{"5989", 0, "5989", "https"}, Case{"5988", 0, "5988", "http"},
                   Case{"15989", 1, "", ""}, Case{"", 1, "", ""}}) {
        SCOPED_TRACE(c.written);
        remove_file(XCU_PORT_FILE_PATH);
        ASSERT_EQ(write_schema(c.written), 0);
        EXPECT_EQ(read_file(XCU_PORT_FILE_PATH), std::optional<std::string>(c.written));
        char port[XCU_SCHEMA_PORT_MIN] = {};
        char scheme[XCU_SCHEMA_SCHEME_MIN] = {};
        EXPECT_EQ(read_schema(port, scheme), c.result);
        EXPECT_STREQ(port, c.port);
        EXPECT_STREQ(scheme, c.scheme);
    }
    remove_file(XCU_PORT_FILE_PATH);
}

}  // namespace
