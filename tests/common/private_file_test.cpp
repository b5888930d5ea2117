// Opening files in folders every user may write: only a regular file of our
// own is used, and nothing planted at the path blocks the open or is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/planted_files.h"
#include "xcu/private_file.h"

using namespace xcu::test;

namespace {

const std::string kPath = "/tmp/private_file_test";
// Built from kPath, which works because objects of one file are initialized in the order they are
// defined.
const std::string kTarget = kPath + "_target";

struct OpenCase {
    const char *name;
    int flags;
};

const OpenCase kOpens[] = {
    {"read", O_RDONLY},
    {"append", O_WRONLY | O_CREAT | O_APPEND},
    {"truncate", O_WRONLY | O_CREAT | O_TRUNC},
};

// Nine kinds of planted file times three ways to open make 27 tests.
class PlantedPath : public ::testing::TestWithParam<std::tuple<Planted, OpenCase>> {};

TEST_P(PlantedPath, CountsAsAFileThatCantBeOpened) {
    const auto [kind, how] = GetParam();
    PlantedFile planted(kPath, kind);
    if (!planted.made()) {
        GTEST_SKIP() << "this user can't plant a " << planted_name(kind);
    }
    // Has to stand before the open: a plain open of a FIFO blocks while no process holds its other
    // end.
    HangGuard guard;
    const xcu::PrivateFile file = xcu::open_private_file(kPath.c_str(), how.flags, 0600);
    EXPECT_FALSE(file);
    // A false result is not enough. An open with O_TRUNC could empty a hard-linked file before
    // anyone looked at it and still be refused afterwards.
    EXPECT_TRUE(planted.untouched());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlantedPath,
    ::testing::Combine(::testing::Values(Planted::link, Planted::dangling_link, Planted::hard_link,
                                         Planted::fifo, Planted::read_fifo, Planted::directory,
                                         Planted::socket, Planted::device, Planted::foreign_file),
                       ::testing::ValuesIn(kOpens)),
    [](const auto &info) {
        // GoogleTest takes only letters, digits and underscores here and needs each name to be
        // unique, so the kind and the way of opening are joined, as in a name ending in "_read".
        return std::string(planted_name(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).name;
    });

class OwnFile : public ::testing::Test {
   protected:
    void SetUp() override { remove_file(kPath); }
    void TearDown() override { remove_file(kPath); }
};

TEST_F(OwnFile, MissingFileIsCreatedWithTheModeAndABlockingDescriptor) {
    const mode_t old_mask = umask(022);
    const xcu::PrivateFile file =
        xcu::open_private_file(kPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The mask belongs to the whole process, so it is put back before the first ASSERT that could
    // leave the test. Under 022 a requested 0600 stays 0600.
    umask(old_mask);
    ASSERT_TRUE(file);
    struct stat st {};
    ASSERT_EQ(fstat(file.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Opening without blocking is the usual way past a FIFO, but later writes through the
    // descriptor must block as normal.
    EXPECT_EQ(fcntl(file.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

// The append must leave the first 8 bytes in place. The truncating open must drop all 14 that are
// there by then, or the single "0" would only replace the first character.
TEST_F(OwnFile, AppendKeepsAndTruncateEmpties) {
    write_file(kPath, "earlier\n");
    {
        const xcu::PrivateFile file =
            xcu::open_private_file(kPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_TRUE(file);
        EXPECT_TRUE(xcu::write_all(file.fd(), "later\n"));
    }
    EXPECT_EQ(read_file(kPath), "earlier\nlater\n");
    {
        const xcu::PrivateFile file =
            xcu::open_private_file(kPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_TRUE(file);
        EXPECT_TRUE(xcu::write_all(file.fd(), "0"));
    }
    EXPECT_EQ(read_file(kPath), "0");
}

TEST_F(OwnFile, MissingFileWithoutCreateIsNotOpened) {
    EXPECT_FALSE(xcu::open_private_file(kPath.c_str(), O_RDONLY, 0600));
    EXPECT_FALSE(exists(kPath));
}

}  // namespace

class PrivateDir : public ::testing::Test {
   protected:
    void SetUp() override { rmdir_all(); }
    void TearDown() override { rmdir_all(); }
    // Clears kPath whatever it is: unlink takes a file or a link but not a directory, and rmdir
    // takes an empty directory. The calls that don't apply just fail, and their results are
    // ignored.
    static void rmdir_all() {
        unlink(kPath.c_str());
        rmdir(kPath.c_str());
        rmdir(kTarget.c_str());
    }
};

TEST_F(PrivateDir, OnlyARealDirectoryOfOursThatNobodyElseMayWrite) {
    EXPECT_FALSE(xcu::is_private_dir(kPath.c_str()));
    EXPECT_FALSE(xcu::is_private_dir(nullptr));
    ASSERT_EQ(mkdir(kPath.c_str(), 0700), 0);
    // The mode given to mkdir is cut by the umask, while chmod sets it exactly.
    ASSERT_EQ(chmod(kPath.c_str(), 0755), 0);
    EXPECT_TRUE(xcu::is_private_dir(kPath.c_str()));
    // Writable by the group, by others, and by everyone with the sticky bit as on /tmp: the sticky
    // bit doesn't make a directory private.
    for (const mode_t mode : {0775, 0757, 01777}) {
        ASSERT_EQ(chmod(kPath.c_str(), mode), 0);
        EXPECT_FALSE(xcu::is_private_dir(kPath.c_str())) << std::oct << mode;
    }
    ASSERT_EQ(chmod(kPath.c_str(), 0755), 0);
    // Giving a directory away takes root, so the owner rule is tried only then.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(kPath.c_str(), 1234, 1234), 0);
        EXPECT_FALSE(xcu::is_private_dir(kPath.c_str()));
    }
    rmdir(kPath.c_str());
    // A link to a private directory of ours, and a regular file.
    ASSERT_EQ(mkdir(kTarget.c_str(), 0755), 0);
    // Shows that the target passes by itself, so the refusal below can only come from the link.
    ASSERT_TRUE(xcu::is_private_dir(kTarget.c_str()));
    ASSERT_EQ(symlink(kTarget.c_str(), kPath.c_str()), 0);
    EXPECT_FALSE(xcu::is_private_dir(kPath.c_str()));
    unlink(kPath.c_str());
    write_file(kPath, "x");
    EXPECT_FALSE(xcu::is_private_dir(kPath.c_str()));
}
