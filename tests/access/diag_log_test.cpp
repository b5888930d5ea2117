// The diagnostic log: switched by its flag file, one line per message.
#include <gtest/gtest.h>

#include <regex>

#include "support/host_files.h"
#include "support/planted_files.h"
#include "xcuaccess/diag_log.h"

using namespace xcu::test;

namespace {

// These tests drive xcu_log against real files at the flag path and the log path, then read the
// log back or look at what stands at those paths. Tests that need the log switched on create a
// DiagLog first and use it to read the text written. The two parameterised suites put another kind
// of file at the log path or at the flag path, log one message, and check that the planted file
// was left as it was.
TEST(DiagLog, WritesNothingWithoutTheFlag) {
    // Both files go first, so one left by an earlier run can neither switch the log on nor make
    // the last check fail.
    remove_file(XCU_DIAG_LOG_FLAG_PATH);
    remove_file(XCU_DIAG_LOG_PATH);
    xcu_log("GetNetTable :  gettimestamp fail ");
    EXPECT_FALSE(exists(XCU_DIAG_LOG_PATH));
}

TEST(DiagLog, LineIsTheAsctimeStampABlankAndTheMessage) {
    DiagLog log;
    xcu_log("cfgnetwork :  time is %ld.%ld.", 1700000000L, 1699999100L);
    // The day is blank-padded to two characters, as in " 3" or "13". regex_match must cover the
    // whole text, so a second line or a missing line end fails too.
    const std::regex line(
        "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} "
        "cfgnetwork :  time is 1700000000\\.1699999100\\.\n");
    EXPECT_TRUE(std::regex_match(log.text(), line)) << log.text();
}

TEST(DiagLog, MessagesKeepTheirBlanksAndLineEnds) {
    DiagLog log;
    xcu_log(" util_get_xcu_credential  send IPMI cmd failed");
    xcu_log("enter  InitializeTable \n");
    xcu_log("%s", "next");
    // The second message brings its own line end and the log adds another, hence the empty entry
    // before "next".
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{" util_get_xcu_credential  send IPMI cmd failed",
                                        "enter  InitializeTable ", "", "next"}));
}

TEST(DiagLog, OutsideTextGoesInAsPlainText) {
    DiagLog log;
    // If the expanded text were used as a format again, the %n would write through an argument
    // that isn't there.
    xcu_log("value %s", "%s%n%x");
    EXPECT_EQ(log.last_message(), "value %s%n%x");
}

TEST(DiagLog, AppendsToTheExistingLog) {
    DiagLog log;
    write_file(XCU_DIAG_LOG_PATH, "earlier\n");
    xcu_log("later");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"earlier", "later"}));
}

TEST(DiagLog, NeverFollowsALinkPlantedAtTheLogPath) {
    DiagLog log;
    const std::string target = "/tmp/diag_log_link_target";
    write_file(target, "untouched");
    // symlink fails when the path is taken, so this also shows that no log exists yet.
    ASSERT_EQ(symlink(target.c_str(), XCU_DIAG_LOG_PATH), 0);
    xcu_log("message");
    EXPECT_EQ(read_file(target), "untouched");
    remove_file(target);
}

TEST(DiagLog, NewLogIsReadableByItsOwnerOnly) {
    DiagLog log;
    xcu_log("message");
    struct stat st {};
    ASSERT_EQ(stat(XCU_DIAG_LOG_PATH, &st), 0);
    // 077 covers the group and other bits: mode 0600 gives 0, mode 0644 gives 044 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

class PlantedLog : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedLog, NothingIsWrittenAndNothingWaits) {
    DiagLog log;
    PlantedFile planted(XCU_DIAG_LOG_PATH, GetParam());
    if (!planted.made()) {
        GTEST_SKIP() << "this user can't plant a " << planted_name(GetParam());
    }
    // Opening a FIFO can block until the other end is opened, so the guard must exist before the
    // call.
    HangGuard guard;
    xcu_log("user ID %s", "USERID");
    EXPECT_TRUE(planted.untouched());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedLog,
                         ::testing::Values(Planted::dangling_link, Planted::hard_link,
                                           Planted::fifo, Planted::read_fifo, Planted::directory,
                                           Planted::foreign_file),
                         [](const auto &info) { return planted_name(info.param); });

// The flag is only looked for, never opened: whatever stands at its path
// switches the log on and is left as it is.
class PlantedFlag : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedFlag, SwitchesTheLogOnWithoutBeingOpened) {
    remove_file(XCU_DIAG_LOG_PATH);
    PlantedFile planted(XCU_DIAG_LOG_FLAG_PATH, GetParam());
    ASSERT_TRUE(planted.made());
    HangGuard guard;
    xcu_log("message");
    // A missing log becomes an empty string here and fails the search.
    EXPECT_NE(read_file(XCU_DIAG_LOG_PATH).value_or("").find(" message\n"), std::string::npos);
    EXPECT_TRUE(planted.untouched());
    remove_file(XCU_DIAG_LOG_PATH);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedFlag,
                         ::testing::Values(Planted::link, Planted::fifo, Planted::read_fifo,
                                           Planted::directory),
                         [](const auto &info) { return planted_name(info.param); });

}  // namespace
