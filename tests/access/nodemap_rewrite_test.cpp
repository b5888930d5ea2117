// Rewriting the time stamp of the node mapping file: readers on other threads,
// as the pass-through library's request threads, always find a whole map, and
// a rewrite keeps the map's mode and owner and leaves nothing behind. Built
// into the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/host_files.h"
#include "support/node_table_fixture.h"
#include "xcuaccess/nodemap.h"

using namespace xcu::test;

namespace {

constexpr long kStamp = 1700000000L;
const std::vector<Row> kRows{node_row(0), node_row(1)};

// The map's folder holds the map and nothing else of its name: no file a
// rewrite made is left over.
std::vector<std::string> map_files() {
    const std::filesystem::path map(XCU_NODEMAP_PATH);
    const std::string name = map.filename();
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(map.parent_path())) {
        const std::string file = entry.path().filename();
        if (file.find(name) != std::string::npos) {
            found.push_back(file);
        }
    }
    return found;
}

class Rewrite : public ::testing::Test {
   protected:
    void SetUp() override { write_map(kStamp, kRows); }
    void TearDown() override { remove_file(XCU_NODEMAP_PATH); }
};

// ---------------------------------------------------------------- readers meanwhile

struct Reader {
    const char *name;
    // One read of the map; false when it failed.
    bool (*read)(node_table &table);
};

void PrintTo(const Reader &reader, std::ostream *out) { *out << reader.name; }

class RewriteWhileReading : public Rewrite, public ::testing::WithParamInterface<Reader> {};

TEST_P(RewriteWhileReading, EveryReadFindsAWholeMap) {
    constexpr int kUpdates = 2000;
    OwnedTable table;
    ASSERT_TRUE(table.ok());
    std::atomic<bool> done{false};
    int failed_updates = 0;
    std::thread writer([&] {
        for (int i = 0; i < kUpdates; ++i) {
            failed_updates += updatetimestamp(0) != 0 ? 1 : 0;
        }
        done.store(true);
    });
    long reads = 0;
    long failed_reads = 0;
    while (!done.load()) {
        ++reads;
        failed_reads += GetParam().read(*table.get()) ? 0 : 1;
    }
    writer.join();

    EXPECT_EQ(failed_reads, 0) << "of " << reads << " reads";
    EXPECT_EQ(failed_updates, 0) << "of " << kUpdates << " updates";
    const auto text = read_file(XCU_NODEMAP_PATH);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->substr(text->find('\n') + 1), map_text(0, kRows).substr(stamp_line(0).size()));
    EXPECT_EQ(map_files(), std::vector<std::string>{"nodemapping"});
}

INSTANTIATE_TEST_SUITE_P(
    Readers, RewriteWhileReading,
    ::testing::Values(
        // The table read deletes a map it can't read, as the pass-through's requests do.
        Reader{"NodeTable", [](node_table &t) { return GetNetTable(&t) == 0; }},
        // The time stamp read leaves the map, so every short read counts.
        Reader{"TimeStamp",
               [](node_table &) {
                   long stamp = 0;
                   return gettimestamp(&stamp) == 0;
               }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the file itself

class RewriteKeepsMode : public Rewrite, public ::testing::WithParamInterface<mode_t> {};

TEST_P(RewriteKeepsMode, AndOwner) {
    ASSERT_EQ(chmod(XCU_NODEMAP_PATH, GetParam()), 0);
    // Only a privileged test can give the map another owner.
    const bool chowned = chown(XCU_NODEMAP_PATH, 1234, 4321) == 0;
    ASSERT_EQ(updatetimestamp(1), 0);
    struct stat st {};
    ASSERT_EQ(stat(XCU_NODEMAP_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, GetParam());
    if (chowned) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    EXPECT_EQ(read_file(XCU_NODEMAP_PATH), map_text(0, kRows));
    EXPECT_EQ(map_files(), std::vector<std::string>{"nodemapping"});
}

INSTANTIATE_TEST_SUITE_P(Modes, RewriteKeepsMode, ::testing::Values(0644, 0660));

// Files may grow to `bytes` only while it lives; writes beyond fail instead of
// raising SIGXFSZ.
class FileSizeLimit {
   public:
    explicit FileSizeLimit(rlim_t bytes) : old_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return ok_; }

   private:
    rlimit old_{};
    void (*old_signal_)(int);
    bool ok_ = false;
};

TEST_F(Rewrite, FailedWriteLeavesTheMapAsItWas) {
    {
        const FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        // The result tells only a missing map apart.
        EXPECT_EQ(updatetimestamp(0), 0);
    }
    EXPECT_EQ(read_file(XCU_NODEMAP_PATH), map_text(kStamp, kRows));
    EXPECT_EQ(map_files(), std::vector<std::string>{"nodemapping"});
}

}  // namespace
