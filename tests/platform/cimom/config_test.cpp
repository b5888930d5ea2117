// Configuration, users and provider registrations: the files an operator
// writes, and the credentials a client sends.
#include <gtest/gtest.h>

#include "cimom/config.h"
#include "cimom/registry.h"
#include "cimom/users.h"

using namespace xcu::cimom;

namespace {

// Feeds literal text to the parsers for the server's configuration, password hashes, Basic
// credentials and provider registrations, and checks both what they accept and how they refuse.
// parse_config() gives no result on a fault and puts one message into its error argument, while
// the registry collects a list of messages and keeps its good entries. The user tests build on
// each other: first the hash format, then decoding the header, then UserStore, which needs both.
TEST(Config, ReadsEverySetting) {
    std::string error;
    auto c = parse_config(R"(
        # a comment
        http = 127.0.0.1:5988
        http = [::1]:0
        https = 0.0.0.0:5989
        certificate = /c.pem
        private_key = /k.pem
        user = alice pbkdf2-sha256$1$00$00
        repository = /mofs
        repository = /more
        registrations = /regs
        provider_dir = /lib
        preload = /lib/libclient.so
        log_file = /log
        ready_file = /ready
        max_request_bytes = 2048
        request_timeout_seconds = 5
        threads = 3
        provider_idle_seconds = 60
    )",
                          error);
    ASSERT_TRUE(c) << error;
    // Keys such as http and repository may be repeated, and each line adds an entry.
    ASSERT_EQ(c->http.size(), 2u);
    // The brackets only separate an IPv6 address from its port and are not part of the host.
    EXPECT_EQ(c->http[1].host, "::1");
    EXPECT_EQ(c->https[0].port, 5989);
    ASSERT_EQ(c->users.size(), 1u);
    // The user line is split at the space after the name; the hash keeps its dollar signs.
    EXPECT_EQ(c->users[0].name, "alice");
    EXPECT_EQ(c->users[0].password_hash, "pbkdf2-sha256$1$00$00");
    EXPECT_EQ(c->repositories.size(), 2u);
    EXPECT_EQ(c->preloads.at(0), "/lib/libclient.so");
    EXPECT_EQ(c->max_request_bytes, 2048u);
    EXPECT_EQ(c->threads, 3);
    EXPECT_EQ(c->provider_idle_seconds, 60);
}

TEST(Config, RefusesBadFilesNamingTheLine) {
    // Faults tied to one line are reported with its number. Settings that are missing can only be
    // noticed for the file as a whole, so the messages for the certificate, the log file and the
    // listener are checked without one. Port 70000 fails because ports end at 65535.
    const std::pair<const char *, const char *> cases[] = {
        {"log_file = /l\nhttp = nowhere", "line 2: bad listen address"},
        {"log_file = /l\nhttp = h:70000", "line 2"},
        {"log_file = /l\nhttps = h:1", "https needs certificate"},
        {"http = h:1", "log_file is required"},
        {"log_file = /l", "no http or https listener"},
        {"log_file = /l\nhttp = h:1\ncolour = red", "line 3: unknown setting colour"},
        {"log_file = /l\nhttp = h:1\nthreads = 0", "line 3: bad threads"},
        {"log_file = /l\nhttp = h:1\nuser = bob", "line 3: user needs"},
        {"log_file = /l\nhttp = h:1\njunk", "line 3: expected key = value"},
    };
    for (const auto &[text, want] : cases) {
        std::string error;
        EXPECT_FALSE(parse_config(text, error)) << text;
        EXPECT_NE(error.find(want), std::string::npos) << error;
    }
}

TEST(Users, HashesVerifyOnlyTheirPassword) {
    std::string h = make_password_hash("s3cret", 1000);
    // The iteration count is stored in the hash text, so verification can repeat the same work.
    EXPECT_EQ(h.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(h.find("s3cret"), std::string::npos);
    EXPECT_TRUE(verify_password_hash("s3cret", h));
    // A trailing space counts as part of the password.
    EXPECT_FALSE(verify_password_hash("s3cret ", h));
    EXPECT_FALSE(verify_password_hash("", h));
    // The salt differs each time, so equal passwords give different texts and hashes can't be
    // compared directly.
    EXPECT_NE(make_password_hash("s3cret", 1000), h);  // fresh salt
    // Damaged or foreign hashes must simply not match: another scheme, a count of zero or no
    // number, a salt that isn't hexadecimal, a digest of the wrong length.
    for (const char *bad :
         {"", "plain", "md5$1$00$00", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$x$00$00",
          "pbkdf2-sha256$1$zz$00", "pbkdf2-sha256$1$00$0011"}) {
        EXPECT_FALSE(verify_password_hash("s3cret", bad)) << bad;
    }
}

TEST(Users, BasicCredentialsAreDecodedStrictly) {
    auto c = parse_basic_auth("Basic YWxpY2U6b3Blbjpzw6lzYW1l");  // alice:open:sésame
    ASSERT_TRUE(c);
    // The text is split at the first colon, so the later ones belong to the password, whose UTF-8
    // bytes are kept as they are.
    EXPECT_EQ(c->first, "alice");
    EXPECT_EQ(c->second, "open:s\xc3\xa9same");
    // The scheme name may be in any case.
    EXPECT_TRUE(parse_basic_auth("basic Ym9iOg=="));  // bob with an empty password
    // Besides a missing or different scheme, this covers base64 with padding left out, cut short
    // or placed in the middle.
    for (const char *bad :
         {"", "Basic", "Basic ", "Bearer YWxpY2U6eA==", "Basic YWxpY2U",
          "Basic YWxpY2U6eA=", "Basic YW=pY2U6eA==", "Basic bm9jb2xvbg==", "Basic ****"}) {
        EXPECT_FALSE(parse_basic_auth(bad)) << bad;
    }
}

TEST(Users, StoreAcceptsKnownUsersWithTheirPasswordOnly) {
    UserStore store(
        {{"alice", make_password_hash("pw-a", 1000)}, {"bob", make_password_hash("pw-b", 1000)}});
    EXPECT_EQ(store.authenticate("Basic YWxpY2U6cHctYQ=="), "alice");  // alice:pw-a
    EXPECT_EQ(store.authenticate("Basic YWxpY2U6cHctYQ=="), "alice");  // again, from the cache
    EXPECT_EQ(store.authenticate("Basic Ym9iOnB3LWI="), "bob");        // bob:pw-b
    // Bob's password is valid in the store but not for alice, even after her own login was cached.
    EXPECT_FALSE(store.authenticate("Basic YWxpY2U6cHctYg=="));        // alice:pw-b
    EXPECT_FALSE(store.authenticate("Basic ZXZlOnB3LWE="));            // eve:pw-a
    EXPECT_FALSE(store.authenticate(""));
}

TEST(Registry, ReadsTheStagingFormat) {
    ProviderRegistry reg;
    auto errors = reg.add_text(R"(
[ZAV_Foo]
   provider: ZAVXPT
   location: xcupassthru
   type: association instance method
   group: xcupassthru
   namespace: zav/xcu0/cimv2 zav/xcu1/cimv2
# comment
[Test_Thing]
   provider: TestThing
   location: testthing
   type: instance indication
   namespace: root/test
[No_Location]
   provider: P
   type: instance
   namespace: root/test
stray: line
)",
                               "x.reg");
    // The section without a location is dropped.
    ASSERT_EQ(reg.entries().size(), 2u);
    EXPECT_EQ(reg.entries()[0].kinds,
              unsigned(kInstanceProvider | kMethodProvider | kAssociationProvider));
    // Namespace and class are matched without regard to case, and each namespace in a list counts.
    ASSERT_NE(reg.find("ZAV/XCU1/CIMV2", "zav_foo", kMethodProvider), nullptr);
    EXPECT_EQ(reg.find("zav/xcu2/cimv2", "ZAV_Foo", kMethodProvider), nullptr);
    // The class is registered, but not for methods; the kind has to match too.
    EXPECT_EQ(reg.find("root/test", "Test_Thing", kMethodProvider), nullptr);
    // The unsupported word indication costs only itself: the instance kind on the same line still
    // counts.
    EXPECT_EQ(reg.find("root/test", "Test_Thing", kInstanceProvider)->provider, "TestThing");
    EXPECT_EQ(reg.all_in("zav/xcu0/cimv2", kAssociationProvider).size(), 1u);
    // Namespaces are listed once each, in the order they first appear.
    EXPECT_EQ(reg.namespaces(),
              (std::vector<std::string>{"zav/xcu0/cimv2", "zav/xcu1/cimv2", "root/test"}));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("x.reg:12: provider type indication is not supported"),
              std::string::npos);
    EXPECT_NE(errors[1].find("x.reg:18: unknown key stray"), std::string::npos) << errors[1];
    // This message comes last because a missing key is only certain once the section has ended.
    EXPECT_NE(errors[2].find("No_Location has no location"), std::string::npos) << errors[2];
}

}  // namespace
