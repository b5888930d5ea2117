/*
 * Checks how files get into and out of a store folder, above all when links or folders stand in
 * the way. Each test starts from a fresh temporary tree with a source file, a victim file outside
 * the store and a store path that does not exist yet. A test sets up the obstacle, calls
 * place_file or remove_file, and then checks the disk as well as the returned result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "xcucim/filestore.h"

namespace xcu::test {
namespace {

namespace fs = std::filesystem;
using xcu::testbed::xcucim::place_file;
using xcu::testbed::xcucim::remove_file;

// A file that cannot be opened reads as an empty string, so the tests compare with text that is
// not empty.
std::string read(const fs::path &p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier content. The temporary stream closes at the end of the statement, so the text
// can be read back at once.
void write(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }

class FileStore : public ::testing::Test {
   protected:
    void SetUp() override {
        char tmpl[] = "/tmp/xcucim_store_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        store_ = root_ / "filestore";
        source_ = root_ / "package.bin";
        victim_ = root_ / "victim";
        write(source_, "kind=XCU\n");
        write(victim_, "keep me");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_, store_, source_, victim_;
};

TEST_F(FileStore, PlacesACopyAndMakesTheFolder) {
    ASSERT_TRUE(place_file(store_, "a.bin", source_));
    EXPECT_EQ(read(store_ / "a.bin"), "kind=XCU\n");
    write(source_, "second");
    ASSERT_TRUE(place_file(store_, "a.bin", source_));
    EXPECT_EQ(read(store_ / "a.bin"), "second");
    // Exactly one entry: the second copy replaced the first, and no helper file was left beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(store_), fs::directory_iterator()), 1);
}

TEST_F(FileStore, ALinkAtTheNameIsReplacedNotWrittenThrough) {
    fs::create_directory(store_);
    // Opening this name for writing would follow the link and overwrite the victim.
    fs::create_symlink(victim_, store_ / "a.bin");
    ASSERT_TRUE(place_file(store_, "a.bin", source_));
    EXPECT_FALSE(fs::is_symlink(store_ / "a.bin"));
    EXPECT_EQ(read(victim_), "keep me");
}

TEST_F(FileStore, AStoreThatIsALinkIsRefused) {
    fs::create_directory(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", store_);
    EXPECT_FALSE(place_file(store_, "a.bin", source_));
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    // Here the file does exist behind the link, so the refusal is due to the store being a link
    // and not to a missing file.
    write(root_ / "elsewhere" / "b.bin", "x");
    EXPECT_FALSE(remove_file(store_, "b.bin"));
    EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "b.bin"));
}

TEST_F(FileStore, ASourceThatIsNoRegularFileIsNotCopied) {
    EXPECT_FALSE(place_file(store_, "a.bin", root_ / "missing"));
    // root_ exists but is a folder, which must fail just like a missing source.
    EXPECT_FALSE(place_file(store_, "a.bin", root_));
    EXPECT_FALSE(fs::exists(store_ / "a.bin"));
}

TEST_F(FileStore, RemovesOnlyRegularFiles) {
    ASSERT_TRUE(place_file(store_, "a.bin", source_));
    EXPECT_TRUE(remove_file(store_, "a.bin"));
    EXPECT_FALSE(fs::exists(store_ / "a.bin"));
    EXPECT_FALSE(remove_file(store_, "a.bin"));
    // The link points to a regular file, so a check that follows links would wrongly find it fit
    // for removal.
    fs::create_symlink(victim_, store_ / "link.bin");
    fs::create_directory(store_ / "dir.bin");
    EXPECT_FALSE(remove_file(store_, "link.bin"));
    EXPECT_FALSE(remove_file(store_, "dir.bin"));
    EXPECT_TRUE(fs::is_symlink(store_ / "link.bin"));
    EXPECT_EQ(read(victim_), "keep me");
}

}  // namespace
}  // namespace xcu::test
