/*
 * Tests the provider's small text functions, its debug log and its recursive file removal. The
 * in-place functions share one table and run through apply, which gives each a writable copy of
 * the input. The removal tests build real trees in a folder of their own under /var/tmp, and the
 * fixture deletes it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "provider_test_util.h"
#include "tovaprovider/debug_log.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/text_helpers.h"

namespace {

namespace fs = std::filesystem;
using xcu::test::take_debug_log;
using xcu::test::write_file;

using InPlace = void (*)(char *);

// The pushed terminator makes the ending zero part of the string's own characters, so f may
// overwrite it. Returning through c_str cuts the result at the first zero f wrote; returning text
// itself would keep the old tail.
std::string apply(InPlace f, std::string text) {
    text.push_back('\0');
    f(text.data());
    return text.c_str();
}

TEST(TextHelpers, InPlaceFunctions) {
    // getXmlTagData drops the first 7 and last 8 characters, the lengths of "<VALUE>" and
    // "</VALUE>", without reading them: 18 characters leave the 3 of "abc", an added line end
    // leaves "abc<", and fewer than 15 leave nothing. trimPackageID keeps what lies between the
    // last slash and the last dot after it, so "pkg.tar.gz" becomes "pkg.tar" and the dot in
    // "/a.b/pkg" does not count.
    const struct {
        InPlace f;
        const char *name;
        std::string in;
        std::string out;
    } cases[] = {
        {trimXMLString, "trimXMLString", "    <VALUE>x</VALUE>  ", "<VALUE>x</VALUE>"},
        {trimXMLString, "trimXMLString", "\t<A>\n", "<A>"},
        // A line starting with "<" keeps its line end.
        {trimXMLString, "trimXMLString", "<A>\n", "<A>\n"},
        {trimXMLString, "trimXMLString", "", ""},
        {trimXMLString, "trimXMLString", "no tag\n", "no tag\n"},
        {trimXMLString, "trimXMLString", "  <open", "<open"},
        {trimXMLString, "trimXMLString", "  <a>b<c", "<a>"},
        {getXmlTagData, "getXmlTagData", "<VALUE>x</VALUE>", "x"},
        {getXmlTagData, "getXmlTagData", "<VALUE>abc</VALUE>", "abc"},
        // Without indentation the line end counts among the last 8 characters.
        {getXmlTagData, "getXmlTagData", "<VALUE>abc</VALUE>\n", "abc<"},
        {getXmlTagData, "getXmlTagData", "<VALUE></VALUE>", ""},
        {getXmlTagData, "getXmlTagData", "<VALUE>/VALUE>", ""},
        {trimPackageID, "trimPackageID", "tftp://h/p/pkg.xml", "pkg"},
        {trimPackageID, "trimPackageID", "sftp://host/dir/fw_pkg_1.2.xml", "fw_pkg_1.2"},
        {trimPackageID, "trimPackageID", "/a.b/pkg", "pkg"},
        {trimPackageID, "trimPackageID", "pkg.tar.gz", "pkg.tar"},
        // The first character is never looked at.
        {trimPackageID, "trimPackageID", "/pkg.xml", "/pkg"},
        {trimPackageID, "trimPackageID", ".x", ".x"},
        {trimPackageID, "trimPackageID", "dir/", ""},
        {trimPackageID, "trimPackageID", "", ""},
        {trimString, "trimString", "  a b \t", "a b"},
        {trimString, "trimString", " \t \t", ""},
        {trimString, "trimString", "", ""},
        {trimString, "trimString", "x", "x"},
    };
    // The functions differ from row to row, so the name is printed with the input to show which
    // one failed.
    for (const auto &c : cases) {
        EXPECT_EQ(apply(c.f, c.in), c.out) << c.name << " \"" << c.in << "\"";
    }
}

TEST(TextHelpers, FullNameJoinsWithOneSlashAndCutsToTheBuffer) {
    char buffer[16];
    EXPECT_EQ(util_full_name("/a/", "//b", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "/a/b");
    EXPECT_EQ(util_full_name("/a", "//b", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "/a/b");
    // The result is the full length, 4 + 1 + 11 = 16, while the buffer of 8 receives 7 characters
    // and a terminator. A return value not below the buffer size therefore tells the caller that
    // the name was cut.
    EXPECT_EQ(util_full_name("/dir", "longer_name", buffer, 8), 16);
    EXPECT_STREQ(buffer, "/dir/lo");
}

TEST(TextHelpers, DebugLogLinesCarryAPaddedTimeStamp) {
    take_debug_log();
    // The percent signs must come out unchanged, which shows that the text is not used as a format
    // string. The match covers the entire log, so it also shows that debug adds neither a time
    // stamp nor a line end to "two".
    xcu::provider::log_line("one %s %n\n");
    debug("two");
    const std::string log = take_debug_log();
    EXPECT_TRUE(
        std::regex_match(log, std::regex(R"(\[[ 0-9]\d:[ 0-9]\d:[ 0-9]\d\] one %s %n\ntwo)")))
        << log;
}

class RemoveFile : public ::testing::Test {
   protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root_ = fs::path("/var/tmp") / ("remove_test_" + std::to_string(getpid()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(RemoveFile, RemovesTreesFilesAndTellsAMissingPath) {
    const fs::path tree = root_ / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    write_file(tree / "file", "x");
    write_file(tree / "sub" / "deeper" / "f", "y");
    EXPECT_EQ(util_remove_file(tree.c_str()), 0);
    EXPECT_FALSE(fs::exists(tree));

    fs::create_directory(root_ / "empty");
    EXPECT_EQ(util_remove_file((root_ / "empty").c_str()), 0);
    EXPECT_FALSE(fs::exists(root_ / "empty"));

    write_file(root_ / "plain", "z");
    EXPECT_EQ(util_remove_file((root_ / "plain").c_str()), 0);

    take_debug_log();
    // A missing path returns 1 and leaves a log line, unlike the 0 for a removed tree, empty
    // folder or plain file.
    EXPECT_EQ(util_remove_file((root_ / "missing").c_str()), 1);
    EXPECT_NE(
        take_debug_log().find(
            "In Function util_remove_file::The directory doesn't exist and the error code [1].\n"),
        std::string::npos);
}

TEST_F(RemoveFile, RemovesLinksWithoutTouchingWhatTheyName) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    write_file(outside / "kept", "k");
    const fs::path tree = root_ / "tree";
    fs::create_directories(tree);
    // One link leads to a folder and one to a file. Following either during the walk would delete
    // "kept", which lies outside the tree being removed.
    fs::create_directory_symlink(outside, tree / "dirlink");
    fs::create_symlink(outside / "kept", tree / "filelink");
    EXPECT_EQ(util_remove_file(tree.c_str()), 0);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside / "kept"));

    // A link given itself is removed as a file.
    fs::create_directory_symlink(outside, root_ / "top");
    EXPECT_EQ(util_remove_file((root_ / "top").c_str()), 0);
    EXPECT_TRUE(fs::exists(outside / "kept"));
}

TEST_F(RemoveFile, AnEntryThatCannotBeRemovedStopsTheWalk) {
    // Root bypasses directory permissions, so the failure this test needs would not occur.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root removes entries of a read-only directory";
    }
    const fs::path tree = root_ / "tree";
    fs::create_directories(tree / "locked");
    write_file(tree / "locked" / "f", "x");
    // Mode 0500 lets the owner list and enter the folder but not remove entries from it, so the
    // walk reaches "f" and fails there. The call then returns -2, while the log carries the -1 of
    // unlink.
    chmod((tree / "locked").c_str(), 0500);
    take_debug_log();
    EXPECT_EQ(util_remove_file(tree.c_str()), -2);
    EXPECT_NE(take_debug_log().find("unlink failed and the error code is [-1].\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(tree / "locked" / "f"));
    // Write permission is given back so that TearDown can delete the folder.
    chmod((tree / "locked").c_str(), 0700);
}

TEST_F(RemoveFile, NamesLongerThanTheOldPathBufferAreRemoved) {
    fs::path deep = root_ / "deep";
    // Six names of 60 characters with their slashes add 366 characters to the path, while each
    // single name stays within the usual limit of 255.
    for (int i = 0; i < 6; ++i) {
        deep /= std::string(60, static_cast<char>('a' + i));
    }
    fs::create_directories(deep);
    write_file(deep / "f", "x");
    EXPECT_EQ(util_remove_file((root_ / "deep").c_str()), 0);
    EXPECT_FALSE(fs::exists(root_ / "deep"));
}

}  // namespace
