// Running a command and keeping the first lines of its output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_network.h"

namespace {

TEST(ExecuteCMD, KeepsAtMostFourLinesAndCountsThem) {
    cmd_output out{};
    ASSERT_EQ(ExecuteCMD("printf 'l1\\nl2\\nl3\\nl4\\nl5\\nl6\\n'", "r", &out), 0);
    EXPECT_EQ(out.count, 4);
    EXPECT_STREQ(out.lines[0], "l1\n");
    EXPECT_STREQ(out.lines[3], "l4\n");

    ASSERT_EQ(ExecuteCMD("printf 'one\\ntwo'", "r", &out), 0);
    EXPECT_EQ(out.count, 2);
    EXPECT_STREQ(out.lines[1], "two");

    ASSERT_EQ(ExecuteCMD("true", "r", &out), 0);
    EXPECT_EQ(out.count, 0);
}

TEST(ExecuteCMD, CutsALongLineAndPassesOverItsRest) {
    cmd_output out{};
    ASSERT_EQ(ExecuteCMD("printf '%0300d\\nnext\\n' 0", "r", &out), 0);
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(std::string(out.lines[0]), std::string(CMD_OUTPUT_LINE_LEN - 1, '0'));
    EXPECT_STREQ(out.lines[1], "next\n");
}

// A command whose output is not kept, or not kept whole, must still run to
// its end: the service's changes to the hypervisor are commands like this.
TEST(ExecuteCMD, LetsTheCommandRunToItsEnd) {
    std::string dir = testing::TempDir() + "xcunt_execXXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string flood = "yes line | head -c 300000 && touch " + dir + "/";
    cmd_output out{};
    ASSERT_EQ(ExecuteCMD((flood + "kept").c_str(), "r", &out), 0);
    EXPECT_EQ(out.count, 4);
    ASSERT_EQ(ExecuteCMD((flood + "dropped").c_str(), "r", nullptr), 0);
    struct stat st;
    EXPECT_EQ(stat((dir + "/kept").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/dropped").c_str(), &st), 0);
    std::filesystem::remove_all(dir);
}

TEST(ExecuteCMD, ACommandThatCannotStartFails) {
    cmd_output out{};
    EXPECT_EQ(ExecuteCMD(nullptr, "r", &out), 1);
    EXPECT_EQ(ExecuteCMD("true", nullptr, &out), 1);
    EXPECT_EQ(ExecuteCMD("true", "x", &out), 1);
}

}  // namespace
