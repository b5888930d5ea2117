// HTTPS with the testbed's test CA, made at test time: verification passes with the
// right trust store and fails with a wrong one or a wrong host name; no
// verification (cmciConnect's mode) accepts any certificate.
#include "fixture_server.h"
#include "test_util.h"
#include "testca/test_ca.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace xcu::test;

namespace {

// Checks certificate handling by sending one small request to an HTTPS fixture server. The suite
// first fills this directory with two CAs, a server certificate and a client certificate; each
// test then starts a server from those files, connects with its own mix of host, trust store and
// verify mode, and compares the status code. Tests refer to the trust stores by file name,
// relative to this directory.
std::filesystem::path cert_dir() {
    return std::filesystem::path(XCU_TEST_WORK_DIR) / "tls_test_certs";
}

class Tls : public ::testing::Test {
   protected:
    // Runs once for the whole suite, so the tests share the same certificates. Leftovers of an
    // earlier run are removed first, which has to happen before the directories are created.
    static void SetUpTestSuite() {
        namespace ca = xcu::testbed::testca;
        const std::filesystem::path d = cert_dir();
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d / "other");
        const ca::CertFiles test_ca = ca::ensure_ca(d);
        const ca::CertFiles other_ca = ca::ensure_ca(d / "other");
        // Copied next to ca.pem because enumerate_via looks for trust stores directly in the
        // certificate directory.
        std::filesystem::copy_file(other_ca.cert, d / "other.pem");
        ca::make_server_cert(test_ca, "localhost", d / "server.pem", d / "server.key");
        ca::make_client_cert(test_ca, "client", d / "client.pem", d / "client.key");
    }
    void SetUp() override {
        server = std::make_unique<FixtureServer>((cert_dir() / "server.pem").string(),
                                                 (cert_dir() / "server.key").string());
        server->answer_with(imethod_response("EnumerateInstanceNames", ""));
        op = path("root/cimv2", "CIM_Foo");
    }
    Outcome enumerate_via(const char *host, int verify, const char *trust,
                          const char *scheme = "https") {
        // Keeps the path alive while c_str is in use. A null trust is passed on as null and not as
        // an empty path.
        const std::string store = trust ? (cert_dir() / trust).string() : "";
        Ptr<CMCIClient> c = connect_to(server->port(), "u", "p", scheme, host, verify,
                                       trust ? store.c_str() : nullptr);
        CMPIStatus rc{};
        Ptr<CMPIEnumeration> en(c->ft->enumInstanceNames(c.get(), op.get(), &rc));
        // Result and status must agree: an enumeration is returned exactly when the code is OK.
        EXPECT_EQ(static_cast<bool>(en), rc.rc == CMPI_RC_OK);
        return take(rc);
    }
    std::unique_ptr<FixtureServer> server;
    Ptr<CMPIObjectPath> op;
};

TEST_F(Tls, VerifiedPeerWithTheRightTrustStoreAndNameIsAccepted) {
    Outcome o = enumerate_via("localhost", CMCI_VERIFY_PEER, "ca.pem");
    EXPECT_EQ(o.rc, CMPI_RC_OK) << o.msg;
    EXPECT_EQ(server->last().header("CIMMethod"), "EnumerateInstanceNames");
}

TEST_F(Tls, VerificationFailsWithAWrongTrustStoreOrAWrongHostName) {
    // Each case has one thing wrong and the other right, so a failure can be traced to a single
    // check.
    struct Case {
        const char *what, *host, *trust;
    } cases[] = {{"wrong trust store", "localhost", "other.pem"},
                 {"wrong host name", "127.0.0.1", "ca.pem"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = enumerate_via(c.host, CMCI_VERIFY_PEER, c.trust);
        EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
        EXPECT_FALSE(o.msg.empty());
    }
    // The handshake fails before any request is sent, so the credentials do not reach the
    // unverified peer either.
    EXPECT_TRUE(server->received().empty());
}

TEST_F(Tls, WithoutVerificationAnyCertificateIsAccepted) {
    // Combines both faults of the test above, wrong name and wrong store, and still succeeds.
    Outcome o = enumerate_via("127.0.0.1", CMCI_VERIFY_NONE, "other.pem");
    EXPECT_EQ(o.rc, CMPI_RC_OK) << o.msg;
}

TEST_F(Tls, PlainHttpToAnHttpsServerFails) {
    Outcome o = enumerate_via("localhost", CMCI_VERIFY_NONE, nullptr, "http");
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
}

TEST_F(Tls, AClientCertificateIsPresentedWhenGiven) {
    // The third argument is the CA for client certificates, which makes this server insist on one.
    FixtureServer strict((cert_dir() / "server.pem").string(), (cert_dir() / "server.key").string(),
                         (cert_dir() / "ca.pem").string());
    strict.answer_with(imethod_response("EnumerateInstanceNames", ""));
    // Named strings, because the cases and new_client take raw pointers into them.
    const std::string port = strict.port_text(), ca = (cert_dir() / "ca.pem").string(),
                      cert = (cert_dir() / "client.pem").string(),
                      key = (cert_dir() / "client.key").string();
    struct Case {
        const char *cert, *key;
        CMPIrc rc;
    } cases[] = {{cert.c_str(), key.c_str(), CMPI_RC_OK}, {nullptr, nullptr, CMPI_RC_ERR_FAILED}};
    for (const Case &c : cases) {
        Ptr<CMCIClient> cl(xcu::cimclient::new_client("localhost", "https", port.c_str(), "u", "p",
                                                      CMCI_VERIFY_PEER, ca.c_str(), c.cert, c.key));
        CMPIStatus rc{};
        Ptr<CMPIEnumeration> en(cl->ft->enumInstanceNames(cl.get(), op.get(), &rc));
        Outcome o = take(rc);
        EXPECT_EQ(o.rc, c.rc) << o.msg;
    }
}

}  // namespace
