// convert_to_mof in the simulated host: the work tree it makes, the files it
// appends to, and its failures with their status messages.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <CimClientLib/cmci.h>

#include "support/host_files.h"
#include "support/planted_files.h"
#include "support/stage_tree.h"
#include "xcu/cmpi_util.h"
#include "xcuschema/class_parse.h"

using namespace xcu::test;

namespace {

const std::string kWork = "/tmp/xpt/stage_tmp/";
const std::string kCimv2Mof = kWork + "/mofs/zav/xcu0/cimv2/cimv2.mof";
const std::string kInteropMof = kWork + "/mofs/zav/xcu0/interop/interop.mof";
const std::string kReg = kWork + "regs/zavxpt.reg";

std::string class_of(const std::string &name, const std::string &inside = "") {
    return "<CLASS NAME=\"" + name + "\">" + inside + "</CLASS>";
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class Convert : public ::testing::Test {
   protected:
    void SetUp() override {
        sh("rm -rf /tmp/xpt /tmp/elsewhere");
        reset_mof_work_tree();
    }
    void TearDown() override {
        if (status.msg != nullptr) {
            CMRelease(status.msg);
        }
        sh("rm -rf /tmp/xpt /tmp/elsewhere");
    }
    std::string message() const { return xcu::text_of(status.msg); }
    CMPIStatus status{CMPI_RC_OK, nullptr};
};

TEST_F(Convert, ClassesGoToTheFileOfTheirNamespaceAndOneRegistrationFile) {
    ASSERT_EQ(convert_to_mof("root/cimv2", "ZAV_A", class_of("ZAV_A").c_str(), &status), 0);
    // The same namespace in other letter case: the same file.
    ASSERT_EQ(convert_to_mof("ROOT/CIMV2", "ZAV_B", class_of("ZAV_B").c_str(), &status), 0);
    ASSERT_EQ(convert_to_mof("root/interop", "CIM_C", class_of("CIM_C").c_str(), &status), 0);
    EXPECT_EQ(status.rc, CMPI_RC_OK);
    EXPECT_EQ(read_file(kCimv2Mof).value_or("missing"),
              "// ZAV_A\nclass ZAV_A {\n};\n\n// ZAV_B\nclass ZAV_B {\n};\n\n");
    EXPECT_EQ(read_file(kInteropMof).value_or("missing"), "// CIM_C\nclass CIM_C {\n};\n\n");
    const std::string reg = read_file(kReg).value_or("");
    EXPECT_NE(reg.find("[ZAV_A]\n"), std::string::npos);
    EXPECT_NE(reg.find("[ZAV_B]\n"), std::string::npos);
    EXPECT_NE(reg.find("[CIM_C]\n   provider: ZAVXPT\n   location: xcupassthru\n   type: instance "
                       "method\n   group: xcupassthru\n   namespace: zav/xcu0/interop\n"),
              std::string::npos);
    // Nobody but root may plant MOF or registrations in the tree.
    for (const std::string dir :
         {"/tmp/xpt", "/tmp/xpt/stage_tmp", "/tmp/xpt/stage_tmp/mofs/zav/xcu0",
          "/tmp/xpt/stage_tmp/mofs/zav/xcu0/cimv2", "/tmp/xpt/stage_tmp/regs"}) {
        EXPECT_EQ(mode_of(dir) & 0022, 0u) << dir;
    }
}

TEST_F(Convert, AFailedClassLeavesItsCommentLineAndTheNextOneGoesOn) {
    EXPECT_EQ(convert_to_mof("root/cimv2", "ZAV_Bad", "<ERROR CODE=\"6\"/>", &status), -1);
    EXPECT_EQ(status.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(message(), "Write mof file failed");
    ASSERT_EQ(convert_to_mof("root/cimv2", "ZAV_Good", class_of("ZAV_Good").c_str(), &status), 0);
    EXPECT_EQ(read_file(kCimv2Mof).value_or(""),
              "// ZAV_Bad\n// ZAV_Good\nclass ZAV_Good {\n};\n\n");
    EXPECT_EQ(read_file(kReg).value_or("").find("[ZAV_Bad]"), std::string::npos);
}

TEST_F(Convert, NamesThatCannotNameAFileOrARegistrationAreRefused) {
    struct Case {
        const char *ns;
        const char *class_name;
        const char *message;
    } cases[] = {
        {"root/..", "ZAV_A", "Create reposity failed"},
        {"root/", "ZAV_A", "Create reposity failed"},
        {"root/a b", "ZAV_A", "Create reposity failed"},
        {"root/cimv2", "ZAV_A]\n   location: /tmp/evil", "Write mof file failed"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(convert_to_mof(c.ns, c.class_name, class_of("ZAV_A").c_str(), &status), -1);
        EXPECT_EQ(message(), c.message) << c.ns;
    }
    EXPECT_FALSE(exists(kReg));
    // A path without "/" is its own last segment.
    ASSERT_EQ(convert_to_mof("interop", "ZAV_A", class_of("ZAV_A").c_str(), &status), 0);
    EXPECT_TRUE(exists(kInteropMof));
}

TEST_F(Convert, ALinkPlantedInTheWayIsNotFollowed) {
    ASSERT_EQ(mkdir("/tmp/xpt", 0755), 0);
    ASSERT_EQ(mkdir("/tmp/elsewhere", 0755), 0);
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/xpt/stage_tmp"), 0);
    EXPECT_EQ(convert_to_mof("root/cimv2", "ZAV_A", class_of("ZAV_A").c_str(), &status), -1);
    EXPECT_EQ(message(), "Create reposity failed");
    EXPECT_FALSE(exists("/tmp/elsewhere/mofs"));
    sh("rm -rf /tmp/elsewhere");
}

struct PlantCase {
    const char *name;
    Planted kind;
    const std::string *path;
    const char *message;
};

const PlantCase kPlants[] = {
    {"mof_link", Planted::link, &kCimv2Mof, "Open mof file failed"},
    {"mof_fifo", Planted::fifo, &kCimv2Mof, "Open mof file failed"},
    {"mof_directory", Planted::directory, &kCimv2Mof, "Open mof file failed"},
    {"reg_link", Planted::link, &kReg, "Open reg file failed"},
    {"reg_fifo", Planted::fifo, &kReg, "Open reg file failed"},
    {"reg_directory", Planted::directory, &kReg, "Open reg file failed"},
};

class PlantedInTheTree : public Convert, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedInTheTree, CountsAsAFileThatCantBeOpened) {
    ASSERT_EQ(mkdir_p("/tmp/xpt/stage_tmp/mofs/zav/xcu0/cimv2/"), 0);
    ASSERT_EQ(mkdir_p("/tmp/xpt/stage_tmp/regs"), 0);
    PlantedFile planted(*GetParam().path, GetParam().kind);
    ASSERT_TRUE(planted.made());
    HangGuard guard;
    EXPECT_EQ(convert_to_mof("root/cimv2", "ZAV_A", class_of("ZAV_A").c_str(), &status), -1);
    EXPECT_EQ(message(), GetParam().message);
    EXPECT_TRUE(planted.untouched());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedInTheTree, ::testing::ValuesIn(kPlants),
                         [](const auto &info) { return std::string(info.param.name); });

// Another user's /tmp/xpt, or a link there, is a tree that can't be made:
// nothing is written into it or through it.
TEST_F(Convert, ATopFolderNotOfOurOwnIsNotUsed) {
    ASSERT_EQ(mkdir("/tmp/elsewhere", 0755), 0);
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/xpt"), 0);
    EXPECT_EQ(convert_to_mof("root/cimv2", "ZAV_A", class_of("ZAV_A").c_str(), &status), -1);
    EXPECT_EQ(message(), "Create reposity failed");
    EXPECT_EQ(sh("rmdir /tmp/elsewhere"), 0) << "written through the link";
    ASSERT_EQ(unlink("/tmp/xpt"), 0);

    for (const mode_t mode : {0777, 0775}) {
        ASSERT_EQ(mkdir("/tmp/xpt", 0700), 0);
        ASSERT_EQ(chmod("/tmp/xpt", mode), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown("/tmp/xpt", 1234, 1234), 0);
        }
        EXPECT_EQ(convert_to_mof("root/cimv2", "ZAV_A", class_of("ZAV_A").c_str(), &status), -1);
        EXPECT_EQ(message(), "Create reposity failed") << std::oct << mode;
        EXPECT_EQ(rmdir("/tmp/xpt"), 0) << "written into /tmp/xpt " << std::oct << mode;
    }
}

TEST(MkdirP, PathsUpToItsBuffer) {
    sh("rm -rf /tmp/deep");
    std::string path = "/tmp/deep/";
    path += std::string(XCU_PATH_LEN - 1 - path.size(), 'd');
    ASSERT_EQ(path.size(), XCU_PATH_LEN - 1u);
    EXPECT_EQ(mkdir_p((path + "x").c_str()), -1);
    EXPECT_EQ(mkdir_p(path.c_str()), 0);
    EXPECT_EQ(mode_of(path) & 0022, 0u);
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(mkdir_p(path.c_str()), 0);
    EXPECT_EQ(mkdir_p(""), -1);
    sh("rm -rf /tmp/deep");
}

}  // namespace
