// The port file: what read_schema takes from it and what write_schema leaves.
#include <gtest/gtest.h>

#include <string>

#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcuaccess/xcu_cimom_connect.h"

using namespace accesstest;

namespace {

TEST(PortFile, FirstLineDecidesPortAndScheme) {
    struct Case {
        const char *text;  // null: no file
        int result;
        const char *port, *scheme;
    };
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
        {nullptr, 1, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        remove_file(XCU_PORT_FILE_PATH);
        if (c.text) write_file(XCU_PORT_FILE_PATH, c.text);
        char port[XCU_SCHEMA_PORT_MIN] = {};
        char scheme[XCU_SCHEMA_SCHEME_MIN] = {};
        EXPECT_EQ(read_schema(port, scheme), c.result);
        EXPECT_STREQ(port, c.port);
        EXPECT_STREQ(scheme, c.scheme);
    }
}

TEST(PortFile, WriteReplacesTheWholeFileWithoutLineEnd) {
    write_file(XCU_PORT_FILE_PATH, "5989 and a long tail\n");
    EXPECT_EQ(write_schema("5988"), 0);
    EXPECT_EQ(read_file(XCU_PORT_FILE_PATH), std::optional<std::string>("5988"));
}

TEST(PortFile, WriteFailsWhereTheFileCantBeCreated) {
    remove_file(XCU_PORT_FILE_PATH);
    ASSERT_EQ(mkdir(XCU_PORT_FILE_PATH, 0755), 0);
    EXPECT_EQ(write_schema("5988"), 1);
    rmdir(XCU_PORT_FILE_PATH);
}

}  // namespace
