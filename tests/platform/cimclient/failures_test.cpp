// Failures come back as NULL with the status sfcc gives: transport faults,
// HTTP errors, CIM errors, and answers that are malformed, truncated or
// hostile. Nothing crashes, nothing leaks (the sanitizer build checks that).
#include "fixture_server.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace xcu::test;

namespace {

// Drives the client against scripted answers and checks the status code and message that come
// back. In the Failures fixture a test first sets the reply with answer() or answer_with(), then
// calls enumerate(), which expects NULL and hands back the outcome. Tests that vary the port or
// the credentials open clients of their own. The Connect tests call new_client directly, and one
// of them brings its own socket server.
const char *kName =
    "<INSTANCENAME CLASSNAME=\"CIM_Foo\"><KEYBINDING "
    "NAME=\"Id\"><KEYVALUE>a</KEYVALUE></KEYBINDING>"
    "</INSTANCENAME>";

// Wraps the given property in an otherwise complete EnumerateInstances answer, so that a refusal
// can be put down to the property alone.
std::string instance_with(const std::string &property) {
    return imethod_response("EnumerateInstances", "<VALUE.NAMEDINSTANCE>" + std::string(kName) +
                                                      "<INSTANCE CLASSNAME=\"CIM_Foo\">" +
                                                      property +
                                                      "</INSTANCE></VALUE.NAMEDINSTANCE>");
}

// Opening and closing tags balance, so depth is the only unusual thing about the result; nested(0)
// is an empty string.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<VALUE.ARRAY>";
    for (int i = 0; i < depth; ++i) s += "</VALUE.ARRAY>";
    return s;
}

class Failures : public ::testing::Test {
   protected:
    // The server member is already listening here, because its constructor returns only once the
    // loop runs; its port is therefore known.
    void SetUp() override {
        client = connect_to(server.port());
        op = path("root/cimv2", "CIM_Foo");
    }
    // enumInstances against whatever the server answers: NULL and the outcome.
    Outcome enumerate() {
        // Zero is CMPI_RC_OK, so a call that returned NULL without setting a status would not pass
        // for the expected error.
        CMPIStatus rc{};
        Ptr<CMPIEnumeration> en(client->ft->enumInstances(client.get(), op.get(), 0, nullptr, &rc));
        EXPECT_FALSE(en);
        return take(rc);
    }
    // Members are destroyed in reverse order: the path and the client go first, while the server
    // they talked to still exists.
    FixtureServer server;
    Ptr<CMCIClient> client;
    Ptr<CMPIObjectPath> op;
};

TEST_F(Failures, HttpAndCimErrorsGiveSfccsStatus) {
    struct Case {
        const char *what;
        Reply reply;
        CMPIrc rc;
        // Compared exactly. In the ERROR row the escaped quotes and angle brackets must arrive
        // decoded, and in the CIMError rows the header's value is appended in parentheses to the
        // ordinary message. An empty string means that no text is expected.
        std::string msg;
    } cases[] = {
        {"401", {401, "", {}}, CMPI_RC_ERR_FAILED, "Invalid username/password"},
        {"500", {500, "oops", {}}, CMPI_RC_ERR_FAILED, "HTTP response code said error"},
        {"empty body", {200, "", {}}, CMPI_RC_ERR_FAILED, "No data received from server"},
        {"ERROR element",
         {200,
          error_response("EnumerateInstances", 6, "Instance &quot;x&quot; &lt;not&gt; found"),
          {}},
         CMPI_RC_ERR_NOT_FOUND,
         "Instance \"x\" <not> found"},
        {"ERROR without description",
         {200, error_response("EnumerateInstances", 5, ""), {}},
         CMPI_RC_ERR_INVALID_CLASS,
         ""},
        {"CIMStatusCode header",
         {200, "", {{"CIMStatusCode", "3"}, {"CIMStatusCodeDescription", "no such namespace"}}},
         CMPI_RC_ERR_INVALID_NAMESPACE,
         "no such namespace"},
        {"CIMError header on a refusal without body",
         {400, "", {{"CIMError", "request-not-valid"}}},
         CMPI_RC_ERR_FAILED,
         "HTTP response code said error (CIMError: request-not-valid)"},
        {"CIMError header on an empty answer",
         {200, "", {{"CIMError", "unsupported-operation"}}},
         CMPI_RC_ERR_FAILED,
         "No data received from server (CIMError: unsupported-operation)"},
        {"CIMStatusCode header beyond the status codes",
         {200, "", {{"CIMStatusCode", "70000"}}},
         CMPI_RC_ERR_FAILED,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The handler keeps its own copy of the reply: the server stores it past this iteration
        // and runs it on another thread.
        Reply reply = c.reply;
        server.answer([reply](const Received &) { return reply; });
        Outcome o = enumerate();
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.msg, c.msg);
    }
}

TEST_F(Failures, MalformedAndHostileAnswersAreRefused) {
    // Sent only cut to half its length, so the closing tags never arrive.
    const std::string good =
        instance_with("<PROPERTY NAME=\"P\" TYPE=\"uint8\"><VALUE>7</VALUE></PROPERTY>");
    struct Case {
        const char *what;
        // Each body goes out with HTTP status 200, so the refusal has to come from reading the
        // content. The numeric rows probe one limit each: 300 exceeds the uint8 maximum of 255, -1
        // has no unsigned form, and "12abc" starts as a number but does not end as one. The huge
        // value is 20 * 1048576 = 20971520 characters. An ERROR code of 0 equals CMPI_RC_OK, so
        // passing it through would report success.
        std::string body;
    } cases[] = {
        {"not XML", "hello"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"not CIM", "<?xml version=\"1.0\"?><HTML><BODY/></HTML>"},
        {"no SIMPLERSP",
         "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
         "PROTOCOLVERSION=\"1.0\"/></CIM>"},
        {"multiple responses",
         "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
         "PROTOCOLVERSION=\"1.0\"><MULTIRSP/></MESSAGE></CIM>"},
        {"method answer to an operation", method_response("EnumerateInstances", "")},
        {"names where instances belong", imethod_response("EnumerateInstances", kName)},
        {"uint8 out of range",
         instance_with("<PROPERTY NAME=\"P\" TYPE=\"uint8\"><VALUE>300</VALUE></PROPERTY>")},
        {"negative unsigned",
         instance_with("<PROPERTY NAME=\"P\" TYPE=\"uint32\"><VALUE>-1</VALUE></PROPERTY>")},
        {"not a number",
         instance_with("<PROPERTY NAME=\"P\" TYPE=\"sint16\"><VALUE>12abc</VALUE></PROPERTY>")},
        {"not a boolean",
         instance_with("<PROPERTY NAME=\"P\" TYPE=\"boolean\"><VALUE>maybe</VALUE></PROPERTY>")},
        {"not a date-time",
         instance_with(
             "<PROPERTY NAME=\"P\" TYPE=\"datetime\"><VALUE>yesterday</VALUE></PROPERTY>")},
        {"unknown type",
         instance_with("<PROPERTY NAME=\"P\" TYPE=\"uint128\"><VALUE>1</VALUE></PROPERTY>")},
        {"property without name",
         instance_with("<PROPERTY TYPE=\"string\"><VALUE>1</VALUE></PROPERTY>")},
        {"instance without class",
         imethod_response("EnumerateInstances", "<VALUE.NAMEDINSTANCE>" + std::string(kName) +
                                                    "<INSTANCE/></VALUE.NAMEDINSTANCE>")},
        {"deep nesting", instance_with("<PROPERTY.ARRAY NAME=\"P\" TYPE=\"string\">" +
                                       nested(100000) + "</PROPERTY.ARRAY>")},
        {"huge value", instance_with("<PROPERTY NAME=\"P\" TYPE=\"string\"><VALUE>" +
                                     std::string(20u << 20, 'x') + "</VALUE></PROPERTY>")},
        {"embedded instance that is not XML",
         instance_with(
             "<PROPERTY NAME=\"P\" TYPE=\"string\" EmbeddedObject=\"instance\"><VALUE>&lt;INSTANCE"
             "</VALUE></PROPERTY>")},
        {"ERROR with a bad code", error_response("EnumerateInstances", 0, "zero")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.answer_with(c.body);
        Outcome o = enumerate();
        EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
        // The wording differs from case to case, so only the presence of a message is required.
        EXPECT_FALSE(o.msg.empty());
    }
}

TEST_F(Failures, NoServerMeansAFailedOperationNotAFailedConnect) {
    int port;
    {
        // Borrows a free port; the destructor at the closing brace stops the server, which leaves
        // the number behind with no listener.
        FixtureServer gone;
        port = gone.port();
    }
    Ptr<CMCIClient> c = connect_to(port);
    // Creating the client must work although nobody listens. The fault shows up in the first
    // operation, as the test name says.
    ASSERT_TRUE(c);
    CMPIStatus rc{};
    EXPECT_FALSE(c->ft->enumInstanceNames(c.get(), op.get(), &rc));
    Outcome o = take(rc);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.msg, "Couldn't connect to server");
}

TEST_F(Failures, ASlowServerRunsIntoTheTransferTimeout) {
    // The 300 ms pause lies between the two limits set below, 1000 and 50, so it is the shorter
    // one that has to end the request.
    server.answer([](const Received &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Reply{200, imethod_response("EnumerateInstances", ""), {}};
    });
    xcu::cimclient::transport_of(client.get()).set_timeouts(1000, 50);
    Outcome o = enumerate();
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.msg, "Timeout was reached");
}

TEST_F(Failures, ProxiesFromTheEnvironmentAreNeverUsed) {
    // A proxy that does not exist: a request through it would fail.
    for (const char *v :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        setenv(v, "http://127.0.0.1:9", 1);
    unsetenv("NO_PROXY");
    unsetenv("no_proxy");
    server.answer_with(imethod_response("EnumerateInstances", ""));
    CMPIStatus rc{};
    Ptr<CMPIEnumeration> en(client->ft->enumInstances(client.get(), op.get(), 0, nullptr, &rc));
    for (const char *v :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        unsetenv(v);
    // Asserted only after the variables are removed: a failing ASSERT leaves the function at once,
    // and the environment is shared by later tests in this process.
    ASSERT_TRUE(en) << take(rc).msg;
    // The one request arrived at the fixture itself, so it took the direct way.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(Failures, CredentialsAreSentOnlyWhenGiven) {
    server.answer_with(imethod_response("EnumerateInstances", ""));
    struct Case {
        // Basic authentication encodes user, colon and password in base64. The second row has a
        // colon inside the password, which must be kept; in the third the null password still
        // leaves the colon after the user name. An empty header means none was sent, since
        // header() returns an empty string for a name it does not find.
        const char *user, *pwd, *header;
    } cases[] = {{nullptr, nullptr, ""},
                 {"admin", "pa:ss", "Basic YWRtaW46cGE6c3M="},
                 {"admin", nullptr, "Basic YWRtaW46"}};
    for (const Case &c : cases) {
        Ptr<CMCIClient> cl = connect_to(server.port(), c.user, c.pwd);
        CMPIStatus rc{};
        Ptr<CMPIEnumeration> en(cl->ft->enumInstances(cl.get(), op.get(), 0, nullptr, &rc));
        ASSERT_TRUE(en);
        EXPECT_EQ(server.last().header("Authorization"), c.header);
    }
}

TEST(Connect, DefaultsFollowSfccAndUnknownSchemesAreRefused) {
    Ptr<CMCIClient> c(xcu::cimclient::new_client(nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                                 nullptr, nullptr, nullptr));
    auto *d = static_cast<CMCIClientData *>(c->hdl);
    EXPECT_STREQ(d->hostName, "localhost");
    EXPECT_STREQ(d->scheme, "http");
    EXPECT_STREQ(d->port, "5988");
    EXPECT_EQ(d->user, nullptr);
    // Releases the first client, so d must not be used again until it is set anew below.
    c.reset(xcu::cimclient::new_client("h", "https", nullptr, "u", "p", 1, "/ca.pem", nullptr,
                                       nullptr));
    d = static_cast<CMCIClientData *>(c->hdl);
    EXPECT_STREQ(d->port, "5989");
    // The credential data lies directly behind the client data in memory, hence d + 1.
    auto *cred = reinterpret_cast<CMCICredentialData *>(d + 1);
    EXPECT_EQ(cred->verifyMode, CMCI_VERIFY_PEER);
    EXPECT_STREQ(cred->trustStore, "/ca.pem");
    // At this level a refusal is an exception, not a null pointer with a status.
    EXPECT_THROW(xcu::cimclient::new_client("h", "SfcbLocal", nullptr, nullptr, nullptr, 0, nullptr,
                                            nullptr, nullptr),
                 xcu::cimclient::Failure);
}

// A port starting with '/' is a Unix-domain socket. The server here answers
// one request read up to its declared length.
TEST(Connect, APortThatIsAPathReachesAUnixSocket) {
    // The process id keeps test runs going on at the same time from sharing a socket file.
    const std::string sock = "/tmp/cimclient_unix_" + std::to_string(getpid());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    // A socket file left by an earlier run would make bind() fail with "address in use".
    unlink(sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Listening starts before the client exists, so its connection waits in the queue even if the
    // thread has not reached accept() yet.
    ASSERT_EQ(listen(fd, 1), 0);
    std::string request;
    std::thread server([&] {
        int c = accept(fd, nullptr, nullptr);
        char buf[4096];
        // npos stands for a length not known yet, which keeps the loop reading until the headers
        // are complete.
        size_t want = std::string::npos;
        while (request.size() < want) {
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
            const size_t end = request.find("\r\n\r\n");
            const size_t cl = request.find("Content-Length: ");
            // Total size is headers, the blank line's 4 bytes and the body: with end at 200 and a
            // declared length of 350, want becomes 554. The 16 skips "Content-Length: ", and stoul
            // stops at the line end.
            if (end != std::string::npos && cl != std::string::npos)
                want = end + 4 + std::stoul(request.substr(cl + 16));
        }
        const std::string body = imethod_response("EnumerateInstanceNames", "");
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!write(c, reply.data(), reply.size());
        close(c);
    });
    Ptr<CMCIClient> cl(xcu::cimclient::new_client("localhost", "http", sock.c_str(), nullptr,
                                                  nullptr, 0, nullptr, nullptr, nullptr));
    Ptr<CMPIObjectPath> op = path("root/cimv2", "CIM_Foo");
    CMPIStatus rc{};
    Ptr<CMPIEnumeration> en(cl->ft->enumInstanceNames(cl.get(), op.get(), &rc));
    // The thread writes request by reference, so it must be finished before request is read and fd
    // is closed. Every ASSERT stands before its start or after this join, because returning with a
    // joinable thread would end the process.
    server.join();
    close(fd);
    unlink(sock.c_str());
    ASSERT_TRUE(en) << take(rc).msg;
    // rfind() with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(request.rfind("POST /cimom HTTP/1.1\r\n", 0), 0u) << request;
}

}  // namespace
