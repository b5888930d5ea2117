// Settling the connection and verifying the XCU over HTTPS, in the simulated
// host: the fallbacks of an XCU that answers nowhere, one settling per
// process, and certificates checked against the settings' trust store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fixture_server.h"
#include "support/host_files.h"
#include "support/programs.h"
#include "support/stage_tree.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuschema/get_class_data.h"

using namespace xcu::test;

namespace {

using Answer = std::unique_ptr<char, decltype(&std::free)>;

const std::string kCerts = "/tmp/settle_certs/";

// A certificate signed by the test CA, or a self-signed one of a stranger.
bool make_cert(const std::string &name, const std::string &san, bool by_ca) {
    if (by_ca) {
        return make_signed_cert(kCerts, name, san);
    }
    return run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", kCerts + name + ".key",
                        "-out", kCerts + name + ".pem", "-days", "2", "-subj", "/CN=" + name});
}

void write_settings(const std::string &text) {
    sh("mkdir -p /etc/cim/zav");
    write_file(XCU_SETTINGS_PATH, text);
    chmod(XCU_SETTINGS_PATH, 0600);
}

// First: the trust store is read once per process, at the first request.
class Https : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        sh("rm -rf " + kCerts);
        sh("mkdir -p " + kCerts);
        ok = make_test_ca(kCerts) && make_cert("xcu", "IP:127.0.0.1", true) &&
             make_cert("named", "DNS:xcu.example", true) && make_cert("stranger", "", false);
        write_settings("trust_store = " + kCerts + "ca.pem\n");
    }
    Answer fetch_from(const std::string &cert) {
        FixtureServer server(kCerts + cert + ".pem", kCerts + cert + ".key");
        // Closed after the answer, so that the server stops at once.
        server.answer([](const xcu::test::Received &) {
            return xcu::test::Reply{
                200, "<CLASS NAME=\"CIM_Chassis\"></CLASS>", {{"Connection", "close"}}};
        });
        xcu_strcopy(xcu_addr, sizeof xcu_addr, "127.0.0.1");
        xcu_strcopy(xcu_port, sizeof xcu_port, server.port_text().c_str());
        xcu_strcopy(xcu_schema, sizeof xcu_schema, "https");
        return Answer(get_class(&table, "root/cimv2", "CIM_Chassis"), &std::free);
    }
    static inline bool ok = false;
    node_table table{};
};

TEST_F(Https, TheXcuIsVerifiedPeerAndHostNameAgainstTheTrustStore) {
    ASSERT_TRUE(ok) << "openssl could not make the test certificates";
    const Answer answer = fetch_from("xcu");
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer.get(), "<CLASS NAME=\"CIM_Chassis\"></CLASS>");
    // Signed by another authority, or for another name.
    EXPECT_EQ(fetch_from("stranger"), nullptr);
    EXPECT_EQ(fetch_from("named"), nullptr);
}

TEST(Settle, AnXcuThatAnswersNowhereIsAddressedAtTheDefaultsOnce) {
    write_settings("fallback_userid = fuser\nfallback_password = fpass\n");
    DiagLog log;
    char texts[4][XCU_TEXT_LEN] = {"/dev/ipmi0", "vusb0", "127.0.0.1", "127.0.0.1"};
    node_table table{};
    table.entries[0] = node_entry{0, 0, texts[0], texts[1], texts[2], texts[3]};
    xcu_addr[0] = '\0';
    EXPECT_EQ(Answer(get_class(&table, "root/cimv2", "CIM_Chassis"), &std::free), nullptr);
    EXPECT_STREQ(xcu_addr, "169.254.95.118");
    EXPECT_STREQ(xcu_port, "5988");
    EXPECT_STREQ(xcu_schema, "http");
    // No credential over IPMI: the installation's fallback.
    EXPECT_STREQ(xcu_userid, "fuser");
    EXPECT_STREQ(xcu_password, "fpass");
    EXPECT_EQ(Answer(get_class(&table, "root/cimv2", "CIM_Chassis"), &std::free), nullptr);
    int settled = 0;
    for (const std::string &m : log.messages()) {
        settled += m == "get_name_space: init_connection   5988 http";
    }
    EXPECT_EQ(settled, 1);
}

}  // namespace
