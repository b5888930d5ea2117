// The stage tree for one to four nodes, from the work tree and from the
// saved repository archive, and what a failed staging leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "support/host_files.h"
#include "support/stage_tree.h"
#include "xcuschema/get_xcu_schema.h"

using namespace xcu::test;

namespace {

// The paths below are appended to this directly, so it has to keep its closing slash.
const std::string kStage = "/tmp/xpt/stage/";

class StagingTest : public ::testing::Test {
   protected:
    // The staging code works on fixed absolute paths, so every test starts and ends with them
    // cleared. An archive left in /bootbank by one test would otherwise feed the cases of another
    // that expect no archive.
    void SetUp() override { sh("rm -rf /tmp/xpt /tmp/xpt_work /tmp/elsewhere /bootbank/*"); }
    void TearDown() override { sh("rm -rf /tmp/xpt /tmp/xpt_work /tmp/elsewhere /bootbank/*"); }

    // Each entry begins with a space: lines(2, "cimv2") is " zav/xcu0/cimv2 zav/xcu1/cimv2".
    // Callers drop the first one with substr(1), which throws on an empty string, so nodes must be
    // at least 1.
    static std::string lines(int nodes, const std::string &segment) {
        std::string s;
        for (int n = 0; n < nodes; ++n) {
            s += " zav/xcu" + std::to_string(n) + "/" + segment;
        }
        return s;
    }
    void expect_stage_for(int nodes) {
        // The loop covers all four possible nodes, not just the staged ones. For 2 nodes, xcu2 and
        // xcu3 must read as nullopt, which catches files staged for too many nodes.
        for (int n = 0; n < 4; ++n) {
            const std::string dir = kStage + "mofs/zav/xcu" + std::to_string(n);
            EXPECT_EQ(read_file(dir + "/cimv2/cimv2.mof"),
                      n < nodes ? std::optional(kCimv2Mof) : std::nullopt)
                << dir;
            EXPECT_EQ(read_file(dir + "/interop/interop.mof"),
                      n < nodes ? std::optional(kInteropMof) : std::nullopt)
                << dir;
        }
        // Every namespace line names the namespace of every node.
        EXPECT_EQ(read_file(kStage + "regs/zavxpt.reg"),
                  reg_entry("ZAV_A", lines(nodes, "cimv2").substr(1)) +
                      reg_entry("CIM_B", lines(nodes, "interop").substr(1)));
        EXPECT_FALSE(exists(kStage + "regs/zavxpt.reg.tmp"));
        EXPECT_FALSE(exists("/tmp/xpt_work"));
    }
};

class Staging : public StagingTest, public ::testing::WithParamInterface<int> {};

TEST_P(Staging, FromTheWorkTreeForEveryNode) {
    make_work_tree("/tmp/xpt/stage_tmp", "zav/xcu0/cimv2", "zav/xcu0/interop");
    ASSERT_EQ(porpulate_xcu_reposity(GetParam(), "/tmp/xpt/stage_tmp/"), 0);
    expect_stage_for(GetParam());
    // A successful staging uses up its work tree, so a test that stages twice has to make the tree
    // again.
    EXPECT_FALSE(exists("/tmp/xpt/stage_tmp"));
}

TEST_P(Staging, FromTheRepositoryArchive) {
    make_repository_archive();
    // A null work tree path selects the saved archive as the source.
    ASSERT_EQ(porpulate_xcu_reposity(GetParam(), nullptr), 0);
    expect_stage_for(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Nodes, Staging, ::testing::Values(1, 2, 3, 4));

TEST_F(StagingTest, AnEarlierStageTreeDoesNotKeepItsNodes) {
    make_work_tree("/tmp/xpt/stage_tmp", "zav/xcu0/cimv2", "zav/xcu0/interop");
    ASSERT_EQ(porpulate_xcu_reposity(4, "/tmp/xpt/stage_tmp/"), 0);
    make_work_tree("/tmp/xpt/stage_tmp", "zav/xcu0/cimv2", "zav/xcu0/interop");
    // Only xcu0 and xcu1 are staged this time. Had the new tree been laid over the old one, xcu2
    // and xcu3 would remain from the first run and expect_stage_for(2) would find them.
    ASSERT_EQ(porpulate_xcu_reposity(2, "/tmp/xpt/stage_tmp/"), 0);
    expect_stage_for(2);
}

TEST_F(StagingTest, AFailedStagingLeavesNoStageTree) {
    // No MOF files to copy.
    ASSERT_EQ(sh("mkdir -p /tmp/xpt/stage_tmp/regs /tmp/xpt/stage_tmp/mofs/zav/xcu0"), 0);
    // The registration names a namespace whose folder holds no MOF file, so the failure comes at
    // the copying.
    write_file("/tmp/xpt/stage_tmp/regs/zavxpt.reg", reg_entry("ZAV_A", "zav/xcu0/cimv2"));
    EXPECT_NE(porpulate_xcu_reposity(2, "/tmp/xpt/stage_tmp/"), 0);
    EXPECT_FALSE(exists(kStage));
    EXPECT_FALSE(exists("/tmp/xpt/stage_tmp"));
    // No archive, an archive without registrations, node counts out of range.
    EXPECT_NE(porpulate_xcu_reposity(2, nullptr), 0);
    // This archive unpacks, but holds nothing except an empty var folder.
    ASSERT_EQ(sh("mkdir -p /tmp/a/var /bootbank"), 0);
    ASSERT_EQ(sh("tar -zcf /bootbank/cimstgc.tgz -C /tmp/a var"), 0);
    EXPECT_NE(porpulate_xcu_reposity(2, nullptr), 0);
    // With a complete archive in place, only the node count can make the next two calls fail.
    make_repository_archive();
    EXPECT_NE(porpulate_xcu_reposity(0, nullptr), 0);
    EXPECT_NE(porpulate_xcu_reposity(5, nullptr), 0);
    EXPECT_FALSE(exists(kStage));
    EXPECT_FALSE(exists("/tmp/xpt_work"));
    sh("rm -rf /tmp/a");
}

// A link or another user's folder at /tmp/xpt or /tmp/xpt_work is a folder
// that can't be made: nothing is staged, extracted or cleared through it.
TEST_F(StagingTest, TopFoldersNotOfOurOwnAreNotUsed) {
    // The link's target holds a complete work tree, so a staging that followed the link would find
    // all it needs.
    make_work_tree("/tmp/elsewhere/stage_tmp", "zav/xcu0/cimv2", "zav/xcu0/interop");
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/xpt"), 0);
    EXPECT_EQ(porpulate_xcu_reposity(2, "/tmp/xpt/stage_tmp/"), -1);
    EXPECT_FALSE(exists("/tmp/elsewhere/stage"));
    EXPECT_TRUE(exists("/tmp/elsewhere/stage_tmp/regs/zavxpt.reg"));
    // unlink removes the link and not its target. The next part must fail because of /tmp/xpt_work
    // alone.
    ASSERT_EQ(unlink("/tmp/xpt"), 0);

    make_repository_archive();
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/xpt_work"), 0);
    EXPECT_EQ(porpulate_xcu_reposity(2, nullptr), -1);
    EXPECT_FALSE(exists("/tmp/elsewhere/var"));
    EXPECT_FALSE(exists(kStage));
    ASSERT_EQ(unlink("/tmp/xpt_work"), 0);

    // Giving a folder to another user needs root. The link checks above have already run by this
    // point, and TearDown still follows a skip.
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user's folder needs root";
    }
    for (const char *top : {"/tmp/xpt", "/tmp/xpt_work"}) {
        ASSERT_EQ(mkdir(top, 0700), 0);
        // The umask can cut the mode given to mkdir, so the mode is set again here.
        ASSERT_EQ(chmod(top, 0777), 0);
        ASSERT_EQ(chown(top, 1234, 1234), 0);
        EXPECT_EQ(porpulate_xcu_reposity(2, nullptr), -1) << top;
        // rmdir succeeds only on an empty folder, so it proves that nothing was written there, and
        // it clears the way for the next round.
        EXPECT_EQ(rmdir(top), 0) << "written into " << top;
        EXPECT_FALSE(exists(kStage));
    }
}

}  // namespace
