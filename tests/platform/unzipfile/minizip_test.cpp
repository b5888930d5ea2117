/*
 * Runs Minizip on archives built for each case and checks its return code together with what it
 * left on disk. The fixture gives each test a fresh temporary directory, where unpack writes
 * pkg.zip and extracts it to out/pkg/. Limits reach Minizip through environment variables, set by
 * Limit objects for the length of a scope. Tests that alter the archive's bytes call Minizip
 * directly afterwards, since unpack would build the archive anew.
 */
#include "archive_builder.h"

#include <unzipfile.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Defined in a C file, so its name must be looked up with C linkage.
extern "C" int unzipfile_header_from_c(void);

namespace xcu::test {
namespace {

namespace fs = std::filesystem;
using Tree = std::vector<std::string>;

// lstat reports on a link itself, not its target. The mask keeps the setuid, setgid and sticky
// bits, so a file left at 04777 could not pass for 0644.
mode_t mode_of(const std::string &path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The byte limits and the entry count, set for one test and restored after it.
class Limit {
   public:
    Limit(const char *variable, const char *value) : variable_(variable) {
        setenv(variable, value, 1);
    }
    ~Limit() { unsetenv(variable_); }

   private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char *variable_;
};

class MinizipTest : public ::testing::Test {
   protected:
    // Unpacks entries into out/pkg/, which does not exist yet.
    int unpack(const std::vector<ArchiveEntry> &entries) {
        write_archive(archive_, entries);
        return Minizip(archive_.c_str(), target_.c_str());
    }
    // What the temporary directory holds besides the archive.
    Tree around() {
        Tree all = tree(dir_.path());
        std::erase(all, "pkg.zip");
        return all;
    }

    // Must stay the first member: archive_ and target_ are built from it, in order of declaration.
    TempDir dir_;
    std::string archive_ = dir_ / "pkg.zip";
    // The closing slash lets the tests append an entry name directly.
    std::string target_ = dir_ / "out/pkg/";
};

TEST_F(MinizipTest, UnpacksFoldersAndFilesWithFixedModes) {
    // The drivers' umask must not narrow the modes, nor the archive's modes set them.
    mode_t saved = umask(077);
    // image/fw/ and notes/ have no entry of their own and must be made from the file names.
    // "./notes//readme.txt" must land at notes/readme.txt.
    int rc = unpack({{"image/", "", S_IFDIR | 0700},
                     {"image/payload.xml", "<payload/>", S_IFREG | 0600},
                     {"image/fw/adapter.bin", std::string(70000, '\x5a'), S_IFREG | 04777},
                     {"./notes//readme.txt", "text"},
                     {"empty/", ""},
                     {"zero.bin", ""}});
    // Comes before the assertion, which leaves the test on failure and would keep the changed
    // umask for later tests.
    umask(saved);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(tree(target_), (Tree{"empty/", "image/", "image/fw/", "image/fw/adapter.bin",
                                   "image/payload.xml", "notes/", "notes/readme.txt", "zero.bin"}));
    EXPECT_EQ(read_file(target_ + "image/payload.xml"), "<payload/>");
    EXPECT_EQ(read_file(target_ + "image/fw/adapter.bin"), std::string(70000, '\x5a'));
    EXPECT_EQ(read_file(target_ + "notes/readme.txt"), "text");
    for (const char *file : {"image/payload.xml", "image/fw/adapter.bin", "zero.bin"})
        EXPECT_EQ(mode_of(target_ + file), 0644) << file;
    // The empty name checks the target directory itself.
    for (const char *folder : {"", "image", "image/fw", "empty"})
        EXPECT_EQ(mode_of(target_ + folder), 0755) << folder;
}

TEST_F(MinizipTest, ReplacesExistingFilesAndKeepsOthers) {
    fs::create_directories(target_ + "image");
    // Longer than the new content, so that overwriting without truncation would leave a visible
    // tail.
    write_file(target_ + "image/payload.xml", "an older and longer payload");
    chmod((target_ + "image/payload.xml").c_str(), 0600);
    write_file(target_ + "kept.txt", "kept");
    ASSERT_EQ(unpack({{"image/payload.xml", "new"}}), 0);
    EXPECT_EQ(read_file(target_ + "image/payload.xml"), "new");
    EXPECT_EQ(mode_of(target_ + "image/payload.xml"), 0644);
    EXPECT_EQ(tree(target_), (Tree{"image/", "image/payload.xml", "kept.txt"}));
}

TEST_F(MinizipTest, RefusesTheWholeArchiveForOneBadEntry) {
    struct Case {
        const char *what;
        ArchiveEntry bad;
    };
    // The link, pipe and device have harmless names; the file type bits in their modes are what
    // must get them refused.
    const Case cases[] = {
        {"absolute name", {"/etc/x", "x"}},
        {"parent component", {"../x", "x"}},
        {"parent after a folder", {"a/../../x", "x"}},
        {"parent at the end", {"a/..", "x"}},
        {"empty name", {"", "x"}},
        {"the directory itself", {"./", ""}},
        {"symbolic link", {"link", "/etc/passwd", S_IFLNK | 0777}},
        {"named pipe", {"pipe", "", S_IFIFO | 0644}},
        {"device", {"dev", "", S_IFCHR | 0644}},
        {"encrypted", {"image/fw.bin", "secret", std::nullopt, "password"}},
    };
    for (const Case &c : cases) {
        // A good entry first: the check of all entries comes before any writing.
        EXPECT_EQ(unpack({{"image/payload.xml", "<payload/>"}, c.bad}), MINIZIP_ERR_REFUSED)
            << c.what;
        // An empty list means that not even out/ was created. The cases share one directory, so
        // something left by one would also fail those after it.
        EXPECT_EQ(around(), Tree{}) << c.what;
    }
}

TEST_F(MinizipTest, NeverFollowsALinkFoundInTheDirectory) {
    fs::create_directories(dir_ / "outside");
    fs::create_directories(target_);
    fs::create_directory_symlink(dir_ / "outside", target_ + "image");
    // The link stands where a folder is needed, and is met in three ways: as parent of a file, as
    // a folder entry itself, and above a folder still to be made.
    EXPECT_EQ(unpack({{"image/payload.xml", "x"}}), MINIZIP_ERR_REFUSED);
    EXPECT_EQ(unpack({{"image/", ""}}), MINIZIP_ERR_REFUSED);
    EXPECT_EQ(unpack({{"image/deeper/f", "x"}}), MINIZIP_ERR_REFUSED);
    EXPECT_EQ(tree(dir_ / "outside"), Tree{});

    // A link where a file goes is replaced by the file; its target stays as it was.
    write_file(dir_ / "outside/secret", "secret");
    fs::create_symlink(dir_ / "outside/secret", target_ + "payload.xml");
    ASSERT_EQ(unpack({{"payload.xml", "mine"}}), 0);
    EXPECT_FALSE(fs::is_symlink(target_ + "payload.xml"));
    EXPECT_EQ(read_file(target_ + "payload.xml"), "mine");
    EXPECT_EQ(read_file(dir_ / "outside/secret"), "secret");
}

TEST_F(MinizipTest, LimitsCountEntriesAndBytes) {
    Limit entry("XCU_UNZIP_MAX_ENTRY_BYTES", "1000");
    Limit total("XCU_UNZIP_MAX_TOTAL_BYTES", "1500");
    Limit count("XCU_UNZIP_MAX_ENTRIES", "3");
    // Meets all three limits exactly: 1000 bytes in one entry, 1500 in total and 3 entries, the
    // folder included. Limits are therefore inclusive.
    EXPECT_EQ(unpack({{"a", std::string(1000, 'a')}, {"b", std::string(500, 'b')}, {"c/", ""}}), 0);
    EXPECT_EQ(unpack({{"big", std::string(1001, 'a')}}), MINIZIP_ERR_TOO_LARGE);
    // Each entry is under 1000, but together they reach 1600. The next archive has no bytes at
    // all, so only its count of 4 can be refused.
    EXPECT_EQ(unpack({{"x", std::string(800, 'x')}, {"y", std::string(800, 'y')}}),
              MINIZIP_ERR_TOO_LARGE);
    EXPECT_EQ(unpack({{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}}), MINIZIP_ERR_TOO_LARGE);
    EXPECT_EQ(tree(target_), (Tree{"a", "b", "c/"}));
}

// The archive of one entry, its uncompressed size in both headers set to size.
void declare_size(const std::string &archive, std::uint32_t size) {
    std::string bytes = read_file(archive);
    // Stores the size with its lowest byte first: 100 becomes 64 00 00 00 in hex.
    auto put = [&](std::size_t at) {
        // A gtest ASSERT returns without a value, so this lambda and the function around it must
        // return void.
        ASSERT_LE(at + 4, bytes.size());
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(size >> (8 * i));
    };
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    put(22);
    // Takes the first match, so the entry's data must not contain this signature.
    std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    put(central + 24);
    write_file(archive, bytes);
}

TEST_F(MinizipTest, LimitsHoldForAnEntryThatUnderstatesItsSize) {
    Limit entry("XCU_UNZIP_MAX_ENTRY_BYTES", "1000");
    write_archive(archive_, {{"image/fw.bin", std::string(5000, 'a')}});
    // The declared 100 passes the limit of 1000 while the data holds 5000, so the excess can only
    // show during unpacking. By then image/ exists, but no part of the file may remain.
    declare_size(archive_, 100);
    EXPECT_EQ(Minizip(archive_.c_str(), target_.c_str()), MINIZIP_ERR_TOO_LARGE);
    EXPECT_EQ(tree(target_), Tree{"image/"});
}

TEST_F(MinizipTest, ASettingThatIsNoNumberKeepsTheDefault) {
    // Taken as 0 or 12, "ten" or "12k" would make the 5000 bytes too large. The last value does
    // not fit in 64 bits.
    for (const char *value : {"", "ten", "-1", "12k", "99999999999999999999999"}) {
        Limit entry("XCU_UNZIP_MAX_ENTRY_BYTES", value);
        EXPECT_EQ(unpack({{"f", std::string(5000, 'f')}}), 0) << value;
    }
}

TEST(MinizipHeader, CompilesAsC) { EXPECT_EQ(unzipfile_header_from_c(), MINIZIP_ERR_ARGUMENT); }

TEST_F(MinizipTest, ArgumentsAndFilesThatAreNoArchive) {
    EXPECT_EQ(Minizip(nullptr, target_.c_str()), MINIZIP_ERR_ARGUMENT);
    EXPECT_EQ(Minizip(archive_.c_str(), nullptr), MINIZIP_ERR_ARGUMENT);
    EXPECT_EQ(Minizip("", target_.c_str()), MINIZIP_ERR_ARGUMENT);
    EXPECT_EQ(Minizip(archive_.c_str(), ""), MINIZIP_ERR_ARGUMENT);
    EXPECT_EQ(Minizip((dir_ / "missing.zip").c_str(), target_.c_str()), MINIZIP_ERR_OPEN);
    // No bytes, plain text, and a local header signature with no real header behind it. All three
    // can be opened as files, hence a different code than for the missing one.
    for (const char *bytes : {"", "<payload/>\n", "PK\x03\x04 short"}) {
        write_file(archive_, bytes);
        EXPECT_EQ(Minizip(archive_.c_str(), target_.c_str()), MINIZIP_ERR_CORRUPT) << bytes;
    }
    EXPECT_EQ(around(), Tree{});
}

// Bytes that deflate cannot shrink, so that a flipped byte lands in stored data.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char &b : bytes) {
        // The fixed seed gives the same bytes on each run. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        state = state * 1103515245 + 12345;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST_F(MinizipTest, DamagedDataLeavesNoPartialFile) {
    write_archive(archive_, {{"first.txt", "first"}, {"image/fw.bin", noise(40000)}});
    std::string bytes = read_file(archive_);
    // fw.bin makes up nearly the whole archive, so the middle byte lies in its data. The sizes
    // still agree, and the damage comes to light only after first.txt is written.
    bytes[bytes.size() / 2] ^= 0x55;
    write_file(archive_, bytes);
    EXPECT_EQ(Minizip(archive_.c_str(), target_.c_str()), MINIZIP_ERR_CORRUPT);
    // The entry before the damage stays; of the damaged one nothing, not even its temporary file.
    EXPECT_EQ(tree(target_), (Tree{"first.txt", "image/"}));

    // The last 30 bytes include the 22-byte end record through which a zip reader finds the
    // directory of entries.
    write_file(archive_, bytes.substr(0, bytes.size() - 30));
    EXPECT_EQ(Minizip(archive_.c_str(), target_.c_str()), MINIZIP_ERR_CORRUPT);
}

TEST_F(MinizipTest, WhatCannotBeWrittenIsAWriteError) {
    fs::create_directories(target_ + "image/payload.xml");
    EXPECT_EQ(unpack({{"image/payload.xml", "x"}}), MINIZIP_ERR_WRITE);
    // The first entry fits into the existing folder and stays; the second then needs a file where
    // that folder is.
    EXPECT_EQ(unpack({{"image/payload.xml/inner", "x"}, {"image/payload.xml", "x"}}),
              MINIZIP_ERR_WRITE);
    EXPECT_EQ(tree(target_), (Tree{"image/", "image/payload.xml/", "image/payload.xml/inner"}));

    write_file(dir_ / "file", "a file where the directory should be");
    // Uses the archive left by the last unpack; a folder cannot be made below a regular file.
    EXPECT_EQ(Minizip(archive_.c_str(), (dir_ / "file/pkg").c_str()), MINIZIP_ERR_WRITE);
}

}  // namespace
}  // namespace xcu::test
