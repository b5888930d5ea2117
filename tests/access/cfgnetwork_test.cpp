// The re-configuration request on virtual time: when it is raised, and how
// long it waits for the flag to go.
#include <gtest/gtest.h>

#include "support/host_files.h"
#include "support/node_table_fixture.h"
#include "support/planted_files.h"
#include "time_fake.h"
#include "xcuaccess/nodemap.h"

using namespace xcu::test;

namespace {

// Start of the virtual clock. Map ages are subtracted from it and flag removal times added to it,
// so no result depends on the real time of day.
constexpr time_t kNow = 1700000000;

// The fake clock and the two files outlive a single test, so they are reset and removed both
// before and after each one. A flag or map left behind would change whether the next call raises a
// request and how long it waits.
class CfgNetwork : public ::testing::Test {
   protected:
    void SetUp() override {
        xcu::testbed::time_fake::reset();
        xcu::testbed::time_fake::use_virtual_time(kNow);
        remove_file(XCU_NODEMAP_PATH);
        remove_file(XCU_NETWORK_FLAG_PATH);
    }
    void TearDown() override {
        xcu::testbed::time_fake::reset();
        remove_file(XCU_NODEMAP_PATH);
        remove_file(XCU_NETWORK_FLAG_PATH);
    }
    // Whatever answers the request removes the flag `after` seconds after the start.
    void answer_after(time_t after) {
        // The callback gets the time at the end of each sleep. Sleeps last 5 seconds, so with
        // `after` 12 it sees 5 and 10, does nothing, and removes the flag at 15. With 0 the first
        // sleep is enough.
        xcu::testbed::time_fake::on_wait([after](time_t t) {
            if (t >= kNow + after) {
                remove_file(XCU_NETWORK_FLAG_PATH);
            }
        });
    }
};

// The age is in seconds and is subtracted from kNow to give the map's time stamp; a negative age
// is a stamp in the future.
struct AgeCase {
    long age;
    bool raised;
};

class MapAge : public CfgNetwork, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(MapAge, StaleMapRaisesTheFlag) {
    write_map(kNow - GetParam().age, {node_row(0)});
    answer_after(0);
    DiagLog log;
    EXPECT_EQ(cfgnetwork(0), 0);
    // The flag file is gone again when cfgnetwork returns, because the first sleep removes it. The
    // number of waits is therefore the sign that it was raised.
    const bool raised = xcu::testbed::time_fake::waits() > 0;
    EXPECT_EQ(raised, GetParam().raised);
    const std::string time_line = "cfgnetwork :  time is " + std::to_string(kNow) + "." +
                                  std::to_string(kNow - GetParam().age) + ".";
    std::vector<std::string> expected{"gettimestamp :  enter.", time_line};
    if (GetParam().raised) {
        expected.push_back("cfgnetwork :  need recfg");
    }
    EXPECT_EQ(log.messages(), expected);
}

// The limit is inclusive: 899 seconds is still fresh, 900 is stale. A stamp one hour ahead counts
// as fresh, and an age of kNow gives a stamp of 0, which is stale but still logged.
INSTANTIATE_TEST_SUITE_P(Ages, MapAge,
                         ::testing::Values(AgeCase{0, false}, AgeCase{899, false},
                                           AgeCase{900, true}, AgeCase{901, true},
                                           AgeCase{-3600, false}, AgeCase{kNow, true}));

TEST_F(CfgNetwork, FlagHoldsTheCharacterZero) {
    // The content has to be checked inside the callback, as the flag exists only while cfgnetwork
    // waits. Removing it here ends the wait after one sleep.
    xcu::testbed::time_fake::on_wait([](time_t) {
        EXPECT_EQ(read_file(XCU_NETWORK_FLAG_PATH), "0");
        remove_file(XCU_NETWORK_FLAG_PATH);
    });
    EXPECT_EQ(cfgnetwork(1), 0);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 1);
}

TEST_F(CfgNetwork, ModeOneAsksWithoutLookingAtTheMap) {
    write_map(kNow, {node_row(0)});
    answer_after(0);
    DiagLog log;
    EXPECT_EQ(cfgnetwork(1), 0);
    // A map of age 0 would raise nothing in mode 0. The absent gettimestamp line shows that mode 1
    // never reads the stamp.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"cfgnetwork :  need recfg"});
}

TEST_F(CfgNetwork, MissingMapAsks) {
    answer_after(0);
    DiagLog log;
    EXPECT_EQ(cfgnetwork(0), 0);
    // Without a map there is no stamp to compare, so the line with the two times is absent.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"gettimestamp :  enter.", "cfgnetwork :  need recfg"}));
}

TEST_F(CfgNetwork, ZeroedTimeStampAsks) {
    write_map(kNow, {node_row(0)});
    // The map was written with the current time and would count as fresh; clearing its stamp is
    // what makes mode 0 ask.
    ASSERT_EQ(updatetimestamp(1), 0);
    answer_after(0);
    EXPECT_EQ(cfgnetwork(0), 0);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 1);
}

TEST_F(CfgNetwork, FlagRemovedAfterTwelveSecondsIsSeenAtTheFourthTest) {
    answer_after(12);
    EXPECT_EQ(cfgnetwork(1), 0);
    // The flag is tested at 0, 5, 10 and 15 seconds with a sleep between each two tests, hence
    // three waits and an end time of kNow + 15.
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 3);
    EXPECT_EQ(xcu::testbed::time_fake::now(), kNow + 15);
}

TEST_F(CfgNetwork, FlagNeverRemovedFailsAfter130Seconds) {
    EXPECT_EQ(cfgnetwork(1), -1);
    // 26 sleeps of 5 seconds make the 130 seconds. The flag stays in place after the failure.
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 26);
    EXPECT_EQ(xcu::testbed::time_fake::waited_ms(), 130000);
    EXPECT_TRUE(exists(XCU_NETWORK_FLAG_PATH));
}

TEST_F(CfgNetwork, FlagRemovedDuringTheLastSleepStillFails) {
    // The flag goes during sleep 26, which ends at 130 seconds. It is not tested again after that
    // sleep, so the call fails; a removal at 125 is seen by the test before it.
    answer_after(130);
    EXPECT_EQ(cfgnetwork(1), -1);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 26);
}

TEST_F(CfgNetwork, FlagRemovedDuringTheSecondToLastSleepSucceeds) {
    answer_after(125);
    EXPECT_EQ(cfgnetwork(1), 0);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 25);
}

TEST_F(CfgNetwork, FlagIsNeverWrittenThroughALink) {
    const std::string target = "/tmp/cfgnetwork_link_target";
    write_file(target, "untouched");
    // The link's target exists and is writable, so a plain open for writing would follow it and
    // overwrite the target.
    ASSERT_EQ(symlink(target.c_str(), XCU_NETWORK_FLAG_PATH), 0);
    EXPECT_EQ(cfgnetwork(1), -1);
    EXPECT_EQ(read_file(target), "untouched");
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 0);
    remove_file(target);
}

class PlantedFlag : public CfgNetwork, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedFlag, CantBeRaisedAndFailsAtOnce) {
    PlantedFile planted(XCU_NETWORK_FLAG_PATH, GetParam());
    if (!planted.made()) {
        GTEST_SKIP() << "this user can't plant a " << planted_name(GetParam());
    }
    // Opening a FIFO can block until the other end is opened, so the guard must be in place before
    // the call.
    HangGuard guard;
    EXPECT_EQ(cfgnetwork(1), -1);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 0);
    EXPECT_TRUE(planted.untouched());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedFlag,
                         ::testing::Values(Planted::dangling_link, Planted::fifo,
                                           Planted::read_fifo, Planted::directory,
                                           Planted::foreign_file),
                         [](const auto &info) { return planted_name(info.param); });

// Every function of the node map logs; a FIFO at the log must stop none of them.
TEST_F(CfgNetwork, LogFifoStopsNoFunctionOfTheMap) {
    write_map(kNow, {node_row(0)});
    DiagLog log;
    PlantedFile fifo(XCU_DIAG_LOG_PATH, Planted::fifo);
    ASSERT_TRUE(fifo.made());
    HangGuard guard;
    long stamp = 0;
    EXPECT_EQ(gettimestamp(&stamp), 0);
    // The map is fresh, so no flag is raised. Nothing here would remove one, and a raised flag
    // would end in -1.
    EXPECT_EQ(cfgnetwork(0), 0);
    OwnedTable table;
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(GetNetTable(table.get()), 0);
    EXPECT_STREQ(table->entries[0].xcu_addr, "169.254.95.118");
}

}  // namespace
