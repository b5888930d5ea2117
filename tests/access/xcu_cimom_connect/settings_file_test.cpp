// The settings file: what is taken from it, and when it is not used at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/host_files.h"
#include "xcu/paths.h"
#include "xcu/settings.h"
#include "xcu/settings_file.h"
#include "xcu_cimom_connect/settings_note.h"
#include "xcuaccess/xcu_client.h"

using namespace xcu::test;
using xcu::read_settings;

namespace {

// Writes a settings file, sets its mode, and compares what read_settings returns with the expected
// values or defaults. The path is shared, so the tests set up their own file there and remove it
// at the end. Text and mode both matter: a single bad value falls back alone, while a file that
// group or others can read is dropped as a whole. An optional callback receives one note per
// refusal, and the later tests use it to check what is told and by whom.
TEST(SettingsFile, ValuesAreTakenLineByLine) {
    struct Case {
        const char *text;  // null: no file
        mode_t mode;
        const char *user, *password, *trust;
    };
    const char *dflt = XCU_DEFAULT_TRUST_STORE;
    // Blanks around the key and value are dropped but inner ones stay, so "p w" survives. A line
    // without "=" or without a key gives nothing, and an empty trust_store keeps the default.
    // Eight characters are the limit for the credentials: "ABCDEFGH" is taken even before a CRLF,
    // while the nine of "ABCDEFGHI" are refused, not cut. Modes 0640 and 0604 discard the whole
    // file, so even "/x" is not used.
    const Case cases[] = {
        {nullptr, 0600, "", "", dflt},
        {"", 0600, "", "", dflt},
        {"fallback_userid=ABC\nfallback_password = p w\ntrust_store = /etc/cim/zav/ca.pem\n", 0600,
         "ABC", "p w", "/etc/cim/zav/ca.pem"},
        {"  # fallback_userid = HIDDEN\n\nfallback_userid\n = x\ntrust_store =\n", 0600, "", "",
         dflt},
        {"fallback_userid = ABCDEFGH\r\nfallback_password = ABCDEFGHI\r\n", 0600, "ABCDEFGH", "",
         dflt},
        {"unknown = 1\nfallback_password = 12345678\n", 0400, "", "12345678", dflt},
        {"fallback_userid = ABC\ntrust_store = /x\n", 0640, "", "", dflt},
        {"fallback_userid = ABC\n", 0604, "", "", dflt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        remove_file(XCU_SETTINGS_PATH);
        if (c.text) {
            write_file(XCU_SETTINGS_PATH, c.text);
            // The mode is set explicitly because it decides whether the file is used at all; the
            // umask must not have a say in it.
            chmod(XCU_SETTINGS_PATH, c.mode);
        }
        const auto s = read_settings();
        EXPECT_EQ(s.fallback_userid, c.user);
        EXPECT_EQ(s.fallback_password, c.password);
        EXPECT_EQ(s.trust_store, c.trust);
    }
    remove_file(XCU_SETTINGS_PATH);
}

// The two bounds: whole seconds from 1 to 86400; anything else leaves the
// default and is told.
TEST(SettingsFile, BoundsAreWholeSecondsInRange) {
    struct Case {
        const char *text;
        int search, command;
        size_t notes;
    };
    // Both ends of the range are tried from each side: 1 and 86400 are taken, 0 and 86401 are not.
    // A sign, a unit suffix, an empty value and a number too large for a 32-bit int are refused in
    // the same way, with one note per setting.
    const Case cases[] = {
        {"", 120, 300, 0},
        {"connect_search_seconds = 30\ncommand_timeout_seconds=86400\n", 30, 86400, 0},
        {"connect_search_seconds = 1\ncommand_timeout_seconds = 1\n", 1, 1, 0},
        {"connect_search_seconds = 0\ncommand_timeout_seconds = 86401\n", 120, 300, 2},
        {"connect_search_seconds = -5\ncommand_timeout_seconds = 2m\n", 120, 300, 2},
        {"connect_search_seconds =\ncommand_timeout_seconds = 99999999999\n", 120, 300, 2},
    };
    // Static storage lets the lambda below use the vector without capturing it. It therefore
    // outlives each round and has to be cleared before the next read.
    static std::vector<std::string> notes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_file(XCU_SETTINGS_PATH, c.text);
        chmod(XCU_SETTINGS_PATH, 0600);
        notes.clear();
        const auto s = read_settings(nullptr, [](const char *n) { notes.push_back(n); });
        EXPECT_EQ(s.connect_search_seconds, c.search);
        EXPECT_EQ(s.command_timeout_seconds, c.command);
        EXPECT_EQ(notes.size(), c.notes);
    }
    // Looks at the notes left by the last case, whose first line is the empty
    // connect_search_seconds; notes arrive in the order of the file's lines.
    EXPECT_EQ(notes.front(),
              "settings: connect_search_seconds not a number of seconds from 1 to 86400, ignored");
    remove_file(XCU_SETTINGS_PATH);
}

TEST(SettingsFile, LinkInPlaceOfTheFileIsNotFollowed) {
    const std::string target = std::string(XCU_SETTINGS_PATH) + ".real";
    write_file(target, "fallback_userid = LINKED\n");
    // A private mode on the target leaves the link itself as the reason for the refusal.
    chmod(target.c_str(), 0600);
    remove_file(XCU_SETTINGS_PATH);
    ASSERT_EQ(symlink(target.c_str(), XCU_SETTINGS_PATH), 0);
    EXPECT_EQ(read_settings().fallback_userid, "");
    remove_file(XCU_SETTINGS_PATH);
    remove_file(target);
}

// The refusals are logged where the fallback credentials are read, and never
// by the trust-store lookup of an HTTPS client (the connection's log lines stay
// as they are; cimprobe logs nothing).
TEST(SettingsFile, OnlyTheFallbackLookupLogsWhatItRefuses) {
    struct Case {
        const char *text;
        mode_t mode;
        const char *logged;  // by the fallback lookup
    };
    // One case refuses the whole file for its mode, the other a single value: "NINECHARS" has nine
    // characters, one over the limit.
    const Case cases[] = {
        {"fallback_userid = ABC\n", 0644,
         "xcu_cimom_connect : settings file /etc/cim/zav/settings.conf is not private to root, not "
         "used"},
        {"fallback_userid = NINECHARS\n", 0600,
         "xcu_cimom_connect : settings: fallback_userid longer than 8 characters, ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_file(XCU_SETTINGS_PATH, c.text);
        chmod(XCU_SETTINGS_PATH, c.mode);
        DiagLog log;
        CMPIStatus st{};
        // Refused settings must not keep the client from being made. Opening it over https is what
        // brings in the trust-store lookup.
        CMCIClient *client =
            xcu::access::open_xcu_client("127.0.0.1", "https", "5989", "user", "password", &st);
        ASSERT_NE(client, nullptr);
        client->ft->release(client);
        EXPECT_EQ(read_settings().fallback_userid, "");
        // Checked after both the client and a plain read_settings, so neither of them may have
        // logged anything.
        EXPECT_TRUE(log.messages().empty()) << log.text();
        EXPECT_EQ(read_settings(nullptr, xcu::access::log_settings_note).fallback_userid, "");
        // The log is compared as a whole: exactly one line, which comes from the read that was
        // given log_settings_note.
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.logged});
    }
    remove_file(XCU_SETTINGS_PATH);
}

}  // namespace
