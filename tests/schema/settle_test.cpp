// Settling the connection and verifying the XCU over HTTPS, in the simulated
// host: the fallbacks of an XCU that answers nowhere, one settling per
// process, and certificates checked against the settings' trust store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture_server.h"
#include "support/host_files.h"
#include "support/stage_tree.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcuschema/get_class_data.h"

using namespace xcu::test;

namespace {

using Answer = std::unique_ptr<char, decltype(&std::free)>;

const std::string kCerts = "/tmp/settle_certs/";

// Runs a program with its arguments (no shell): true when it exited with 0.
bool run(std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A key and certificate for name, signed by the test CA (or self-signed).
bool make_cert(const std::string &name, const std::string &san, bool by_ca) {
    const std::string key = kCerts + name + ".key", pem = kCerts + name + ".pem";
    const std::vector<std::string> ec = {
        "-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        key,       "-days", "2"};
    if (!by_ca) {
        std::vector<std::string> a = {"openssl",     "req",  "-x509", "-subj",
                                      "/CN=" + name, "-out", pem};
        a.insert(a.end(), ec.begin(), ec.end());
        return run(a);
    }
    std::vector<std::string> a = {"openssl",     "req",  "-subj",
                                  "/CN=" + name, "-out", kCerts + name + ".csr"};
    a.insert(a.end(), ec.begin(), ec.end());
    write_file(kCerts + name + ".ext", "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n");
    return run(a) && run({"openssl", "x509", "-req", "-in", kCerts + name + ".csr", "-CA",
                          kCerts + "ca.pem", "-CAkey", kCerts + "ca.key", "-CAcreateserial",
                          "-days", "2", "-extfile", kCerts + name + ".ext", "-out", pem});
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
        ok = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", kCerts + "ca.key", "-out",
                  kCerts + "ca.pem", "-days", "2", "-subj", "/CN=Test-CA"}) &&
             make_cert("xcu", "IP:127.0.0.1", true) &&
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
