/*
 * Exercises the install status of a run, from the package records in memory through the status
 * file to the job state read back from it. The fixture resets the shared package table and the
 * status folder, make fills in packages, and update_Pkg_Install_status then rewrites the line that
 * getTOVAStatus parses. The later tests cover the removal of status files, the transfer area, the
 * marker and the debug log. The table, the job id and the async flag are process-wide globals, so
 * tests depend on the fixture's reset.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "provider_test_util.h"
#include "tovaprovider/status_dir.h"
#include "tovaprovider/pkg_records.h"
#include "xcu/strcopy.h"

namespace {

namespace fs = std::filesystem;
using xcu::test::read_file;
using xcu::test::take_debug_log;
using xcu::test::write_file;

// A run of count packages pkg0 ... as job TOVA-7.
class Status : public ::testing::Test {
   protected:
    // The records are globals that outlive a test, so they are cleared here along with files left
    // by an earlier one. The debug log is taken and dropped so that a test finds only its own
    // lines.
    void SetUp() override {
        std::memset(pkgInstance, 0, sizeof pkgInstance);
        pkgnum = 0;
        is_async_install = 1;
        xcu_strcopy(instanceID, sizeof instanceID, "TOVA-7");
        fs::remove_all(XCU_TOVA_STATUS_DIR);
        take_debug_log();
    }
    void make(int count) {
        pkgnum = count;
        for (int i = 0; i < count; ++i) {
            const std::string uri = "sftp://h/d/pkg" + std::to_string(i) + ".xml";
            xcu_strcopy(pkgInstance[i].xmlURI, TOVA_TEXT_SIZE, uri.c_str());
            update_Pkg_Install_status(i, 0, "Package Initialization finished");
        }
    }
    static std::string status_file() {
        return read_file(XCU_TOVA_STATUS_DIR "/tovastatTOVA-7.txt");
    }
};

TEST_F(Status, TheLineHoldsTheFinalFlagAndEveryRecord) {
    make(2);
    // The line starts with 0 although this package has finished, because pkg1, the last record, is
    // still at code 0.
    update_Pkg_Install_status(0, 50, "Package installation successfully.");
    EXPECT_STREQ(pkgInstance[0].status, "pkg0: 50: Package installation successfully.");
    EXPECT_EQ(status_file(),
              "0|pkg0: 50: Package installation successfully.|pkg1: 0: Package Initialization "
              "finished|");
    const std::string log = take_debug_log();
    EXPECT_NE(log.find("] Write current status into file/tmp/sfcb/tovastatTOVA-7.txt for async "
                       "installation.\n"),
              std::string::npos);
    EXPECT_NE(log.find("] Update async status sucessfully.\n"), std::string::npos);
}

TEST_F(Status, OnlyAFinalCodeForTheLastRecordEndsTheRun) {
    make(3);
    // With three packages the last record is 2. The flag is worked out anew on each update and
    // does not stick: {2, 57} sets it to 1, and the following {0, 11} puts it back to 0 even
    // though record 2 has already finished. Codes 10, 15, 60, 61 and 62 leave it at 0 even for
    // record 2.
    const struct {
        int record;
        int code;
        char flag;
    } steps[] = {
        {1, 50, '0'}, {2, 50, '1'}, {2, 62, '0'}, {2, 57, '1'}, {0, 11, '0'},
        {2, 10, '0'}, {2, 15, '0'}, {2, 60, '0'}, {2, 61, '0'}, {2, 80, '1'},
    };
    for (const auto &s : steps) {
        update_Pkg_Install_status(s.record, s.code, "m");
        EXPECT_EQ(status_file()[0], s.flag) << s.record << " " << s.code;
        EXPECT_EQ(totalstatus, s.flag - '0') << s.record << " " << s.code;
    }
}

TEST_F(Status, ASynchronousRequestWritesNoFile) {
    // Must be cleared before make, which already writes status. The flag in totalstatus is still
    // kept for a synchronous run; only the file is left out.
    is_async_install = 0;
    make(1);
    update_Pkg_Install_status(0, 50, "done");
    EXPECT_FALSE(fs::exists(XCU_TOVA_STATUS_DIR "/tovastatTOVA-7.txt"));
    EXPECT_EQ(totalstatus, 1);
}

TEST_F(Status, LongTextsAreCutToTheirFields) {
    make(TOVA_PKG_MAX);
    // 500 characters exceed a record's field, so each status is cut to TOVA_TEXT_SIZE - 1 plus its
    // terminator. Every record is filled so that the joined line reaches its own limit as well.
    const std::string long_message(500, 'm');
    for (int i = 0; i < TOVA_PKG_MAX; ++i) {
        update_Pkg_Install_status(i, 57, long_message.c_str());
        EXPECT_EQ(std::strlen(pkgInstance[i].status), TOVA_TEXT_SIZE - 1u);
    }
    EXPECT_EQ(status_file().size(), TOVA_STATUS_LINE_SIZE - 1u);
    // Indexes outside the table are ignored.
    update_Pkg_Install_status(-1, 50, "x");
    update_Pkg_Install_status(TOVA_PKG_MAX, 50, "x");
}

TEST_F(Status, AFolderOthersMayWriteIsNotUsed) {
    ASSERT_EQ(mkdir(XCU_TOVA_STATUS_DIR, 0777), 0);
    // mkdir applies the umask, so 0777 could end up as 0755 under a umask of 022. The explicit
    // chmod makes the folder writable by others regardless.
    chmod(XCU_TOVA_STATUS_DIR, 0777);
    make(1);
    EXPECT_FALSE(fs::exists(XCU_TOVA_STATUS_DIR "/tovastatTOVA-7.txt"));
    EXPECT_NE(take_debug_log().find("] update tova status fail.\n"), std::string::npos);
    fs::remove(XCU_TOVA_STATUS_DIR);
    // A symbolic link in place of the folder is refused too, even though it leads to an existing
    // directory. The remove that follows takes away the link and not its target.
    fs::create_directory_symlink("/var/tmp", XCU_TOVA_STATUS_DIR);
    EXPECT_FALSE(xcu::provider::status_dir_usable());
    fs::remove(XCU_TOVA_STATUS_DIR);
}

TEST(JobState, ReadFromTheWholeLine) {
    // The leading flag does not decide alone: the first row has 0 and still gives 7 because one
    // package has a success text, and the fifth has 1 but gives 10 because both packages failed.
    // Packages that are all waiting or running give 4.
    const struct {
        const char *line;
        int state;
    } cases[] = {
        {"0|a: 59: The Updates are obsolete or already installed.|b: 0: Package Initialization "
         "finished|",
         7},
        {"1|a: 50: Package installation successfully.|", 7},
        {"0|a: 0: Package Initialization finished|b: 0: Package Initialization finished|", 4},
        {"0|a: 62: Updating and Package installation is running.|", 4},
        {"1|a: 11: Package download failed.|b: 57: Package installation error happened.|", 10},
        {"", 10},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xcu::provider::job_state_of(c.line), c.state) << c.line;
    }
}

// Adds nothing to the fixture; it only groups the job tests under their own suite name.
class JobCallbacks : public Status {};

TEST_F(JobCallbacks, GetTovaStatusReportsTheFileAndTracesIt) {
    make(1);
    update_Pkg_Install_status(0, 50, "Package installation successfully.");
    int state = -1;
    char text[1024] = "preset";
    EXPECT_EQ(getTOVAStatus("TOVA-7", &state, text, sizeof text), 0);
    EXPECT_EQ(state, 7);
    EXPECT_STREQ(text, "1|pkg0: 50: Package installation successfully.|");
    // The trace joins the job id and the line with a dash, which is why "TOVA-7" is followed
    // directly by "-1|".
    EXPECT_EQ(read_file(XCU_TOVA_STATUS_TRACE_PATH),
              "begin to record TOVA-7-1|pkg0: 50: Package installation successfully.|\n");

    // Seven characters and the terminator fit, giving "1|pkg0:". The state is still 7 although the
    // cut text has lost the success message. The id "x-07" finds job 7 as well, so the prefix and
    // the leading zero do not matter.
    char small[8];
    EXPECT_EQ(getTOVAStatus("x-07", &state, small, sizeof small), 0);
    EXPECT_STREQ(small, "1|pkg0:");
    EXPECT_EQ(state, 7);
}

// Jobs 16 and 17 are these tests' own: the runs this process saw end stay
// ended.
TEST_F(JobCallbacks, TheJobOfTheRunningWorkerReadsRunning) {
    make(1);
    write_file(XCU_TOVA_STATUS_DIR "/tovastatTOVA-16.txt",
               "1|a: 50: Package installation successfully.|");
    write_file(XCU_TOVA_STATUS_DIR "/tovastatTOVA-17.txt",
               "0|a: 50: Package installation successfully.|b: 62: Updating and Package "
               "installation is running.|");
    // While run 17 is marked as started its job reads 4, despite the success text in its file. Job
    // 16 is not affected. Once the run has ended the file decides again and gives 7.
    run_started(17);
    int state = -1;
    char text[1024];
    getTOVAStatus("TOVA-17", &state, text, sizeof text);
    EXPECT_EQ(state, 4);
    getTOVAStatus("TOVA-16", &state, text, sizeof text);
    EXPECT_EQ(state, 7);
    run_ended(17);
    getTOVAStatus("TOVA-17", &state, text, sizeof text);
    EXPECT_EQ(state, 7);
}

// A package the run passed over still reads "Initialization" once the run is
// over: the job ends all the same; a job whose run this process did not see
// is read by its texts alone.
TEST_F(JobCallbacks, AnEndedRunEndsItsJob) {
    make(1);
    const char *line =
        "0|a: 56: Package installation error message: refused|b: 0: Package Initialization "
        "finished|";
    write_file(XCU_TOVA_STATUS_DIR "/tovastatTOVA-16.txt", line);
    write_file(XCU_TOVA_STATUS_DIR "/tovastatTOVA-15.txt", line);
    int state = -1;
    char text[1024];
    // The run starts and ends without touching the file. Jobs 16 and 15 hold the same line, so the
    // 10 against 4 comes only from what this process remembers of run 16.
    run_started(16);
    run_ended(16);
    getTOVAStatus("TOVA-16", &state, text, sizeof text);
    EXPECT_EQ(state, 10);
    getTOVAStatus("TOVA-15", &state, text, sizeof text);
    EXPECT_EQ(state, 4);
}

TEST_F(JobCallbacks, NothingIsTouchedWithoutAnIdOrAFile) {
    make(1);
    write_file(XCU_TOVA_STATUS_DIR "/tovastatTOVA-8.txt", "");
    // The three ids stand for a name without a dash, a job without a file and a job whose file is
    // empty. The return value is 0 as it is on success, so a caller can only recognise these cases
    // by presetting its outputs.
    for (const char *id : {"TOVA7", "TOVA-9", "TOVA-8"}) {
        int state = -1;
        char text[16] = "preset";
        EXPECT_EQ(getTOVAStatus(id, &state, text, sizeof text), 0);
        EXPECT_EQ(state, -1) << id;
        EXPECT_STREQ(text, "preset") << id;
    }
}

TEST_F(JobCallbacks, CleanupRemovesTheJobsFile) {
    make(1);
    EXPECT_EQ(TOVAStatusCleanup("TOVA7"), 0);
    // Returns 1 only when a file was removed; an id without a dash and a second call for the same
    // job both give 0.
    EXPECT_EQ(TOVAStatusCleanup("TOVA-7"), 1);
    EXPECT_FALSE(fs::exists(XCU_TOVA_STATUS_DIR "/tovastatTOVA-7.txt"));
    EXPECT_EQ(TOVAStatusCleanup("TOVA-7"), 0);
}

TEST_F(JobCallbacks, ReadersSeeWholeLinesWhileTheWorkerWrites) {
    make(2);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            int state = -1;
            char text[1024] = "";
            getTOVAStatus("TOVA-7", &state, text, sizeof text);
            // The text stays empty when the call found nothing to report, and the state is then
            // untouched and not worth checking. Any line that is seen must read as 4, because the
            // worker only writes code 62.
            if (text[0] != '\0') {
                EXPECT_EQ(state, 4) << text;
            }
        }
    });
    std::thread worker([] {
        for (int i = 0; i < 200; ++i) {
            update_Pkg_Install_status(i % 2, 62, "Updating and Package installation is running.");
        }
    });
    // The worker is joined before done is set, so the reader keeps polling until all 200 updates
    // are written.
    worker.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(std::atomic_ref<int>(totalstatus).load(), 0);
}

class Cleanup : public Status {};

TEST_F(Cleanup, ResetCimmonRemovesTheTransferAreaAndTheMarker) {
    fs::create_directories(XCU_TOVA_FILESTORE_DIR "/sub");
    write_file(XCU_TOVA_FILESTORE_DIR "/sub/fw.bin", "x");
    // The fixture has removed the status folder, and the marker lives inside it, so the folder
    // must exist before the marker can be written.
    fs::create_directories(XCU_TOVA_STATUS_DIR);
    write_file(XCU_TOVA_LOCK_FILE_PATH, "");
    EXPECT_EQ(reset_cimmon(), 1);
    EXPECT_FALSE(fs::exists(XCU_TOVA_FILESTORE_DIR));
    EXPECT_FALSE(fs::exists(XCU_TOVA_LOCK_FILE_PATH));
    const std::string log = take_debug_log();
    EXPECT_NE(log.find("] Successfully to delete files under filestore.\n"), std::string::npos);
    EXPECT_NE(log.find("] Successfully to delete /tmp/sfcb/tova.safelock\n"), std::string::npos);
}

TEST_F(Cleanup, ResetCimmonWithoutTheTransferAreaStillRemovesTheMarker) {
    fs::create_directories(XCU_TOVA_STATUS_DIR);
    write_file(XCU_TOVA_LOCK_FILE_PATH, "");
    // The return value follows the marker and not the transfer area: it is 1 here although the
    // area could not be deleted, and 0 on the second call, when the marker is gone.
    EXPECT_EQ(reset_cimmon(), 1);
    EXPECT_NE(take_debug_log().find("] Fail to delete files under filestore.\n"),
              std::string::npos);
    EXPECT_EQ(reset_cimmon(), 0);
    EXPECT_NE(take_debug_log().find("] Fail to delete TOVA_LOCK_FILE.\n"), std::string::npos);
}

TEST_F(Cleanup, DeleteTheDebugLogStartsANewOne) {
    debug("old");
    EXPECT_EQ(DeleteTovaDebugLog(), 1);
    // The success message is written after the deletion, so it appears in the new log while "old"
    // is gone.
    const std::string log = take_debug_log();
    EXPECT_EQ(log.find("old"), std::string::npos);
    EXPECT_NE(log.find("Successfully to delete /tmp/tovadebug.txt\n"), std::string::npos);
}

}  // namespace
