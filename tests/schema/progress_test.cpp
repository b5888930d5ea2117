// The progress watch on the virtual clock: episodes of reports at most 30
// seconds apart, the 600-second limit of one episode, and the eleventh.
#include <gtest/gtest.h>

#include <unistd.h>

#include "time_fake.h"
#include "xcuschema/get_class_data.h"

namespace {

class Progress : public ::testing::Test {
   protected:
    void SetUp() override { xcu::testbed::time_fake::reset(); }
    void TearDown() override { xcu::testbed::time_fake::reset(); }
    // One report after waiting `after` virtual seconds, of a transfer not yet done.
    int report_after(unsigned after) {
        sleep(after);
        return check_progress(&watch, 1000, 10, 0, 0);
    }
    progress_watch watch{};
};

TEST_F(Progress, ReportsOfAFinishedDownloadRecordNothing) {
    EXPECT_EQ(check_progress(&watch, 0, 0, 100, 50), 0);
    EXPECT_EQ(check_progress(&watch, 500, 500, 0, 0), 0);
    EXPECT_EQ(watch.episodes, 0u);
}

TEST_F(Progress, AnEpisodeOfCloseReportsEndsAfter600Seconds) {
    EXPECT_EQ(report_after(0), 0);
    const long start = watch.episode_start;
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(report_after(30), 0) << i;  // 570 seconds in
    }
    EXPECT_EQ(report_after(29), 0);  // 599
    EXPECT_EQ(watch.episodes, 1u);
    EXPECT_EQ(watch.episode_start, start);
    EXPECT_EQ(report_after(1), 1);  // 600
}

TEST_F(Progress, ReportsFarApartBeginNewEpisodesUntilTheEleventh) {
    for (unsigned episode = 1; episode <= 11; ++episode) {
        EXPECT_EQ(report_after(31), 0);
        EXPECT_EQ(watch.episodes, episode);
        EXPECT_EQ(watch.episode_start, watch.previous_report);
        if (episode < 11) {
            EXPECT_EQ(report_after(5), 0);
        }
    }
    // The report after the eleventh episode has begun.
    EXPECT_EQ(report_after(1), 1);
}

TEST_F(Progress, AReportFromBeforeThePreviousOneBeginsAnEpisode) {
    EXPECT_EQ(report_after(0), 0);
    watch.previous_report += 100;  // the clock was set back
    EXPECT_EQ(report_after(0), 0);
    EXPECT_EQ(watch.episodes, 2u);
}

}  // namespace
