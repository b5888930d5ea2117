// The HTTP front end against hostile and heavy clients: slow and idle
// connections, many clients at once, broken framing, pipelining, text that is
// not XML, failed-login floods, the refusal log, and a provider that hangs.
#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/prctl.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "cimom_fixture.h"
#include "process_util.h"
#include "raw_http.h"

using namespace xcu::test;

namespace {

// Wrong credentials of the user "victim", whose hash is costly to derive.
constexpr const char *kAuth = "Authorization: Basic dmljdGltOndyb25n\r\n";
constexpr const char *kGoodAuth = "Authorization: Basic dGVzdGVyOnBhNTU6d29yZA==\r\n";

const std::string kHostileMof =
    "class Test_Hostile {\n"
    "    [Key] string Name;\n"
    "    uint32 Hang([IN] uint32 Milliseconds);\n"
    "    uint32 Crash();\n"
    "};\n";
const std::string kHostileReg =
    "[Test_Hostile]\n   provider: TestHostile\n   location: xcutesthostile\n   type: method\n"
    "   group: hostile\n   namespace: root/hostile\n";

// The repository and registration of the hostile provider, beside the test's own.
std::string hostile_setup(const TempDir &dir) {
    std::filesystem::create_directories(dir.path() / "mof/root/hostile");
    std::ofstream(dir.path() / "mof/root/hostile/hostile.mof") << kHostileMof;
    std::ofstream(dir.path() / "hostile.reg") << kHostileReg;
    return "repository = " + (dir.path() / "mof").string() + "\n" +
           "registrations = " + (dir.path() / "hostile.reg").string() + "\n";
}

std::string hostile_call(const std::string &method, const std::string &params) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"9\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><METHODCALL NAME=\"" +
           method +
           "\"><LOCALINSTANCEPATH><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/>"
           "<NAMESPACE NAME=\"hostile\"/></LOCALNAMESPACEPATH><INSTANCENAME "
           "CLASSNAME=\"Test_Hostile\"><KEYBINDING NAME=\"Name\"><KEYVALUE VALUETYPE=\"string\">x"
           "</KEYVALUE></KEYBINDING></INSTANCENAME></LOCALINSTANCEPATH>" +
           params + "</METHODCALL></SIMPLEREQ></MESSAGE></CIM>";
}

std::string hang_call(int ms) {
    return hostile_call("Hang", "<PARAMVALUE NAME=\"Milliseconds\"><VALUE>" + std::to_string(ms) +
                                    "</VALUE></PARAMVALUE>");
}

const std::string kClassNames = imethod("EnumerateClassNames", "");
// Answered with XCU_TEST_BULK_COUNT instances of ten properties.
const std::string kEnumerateBulk =
    imethod("EnumerateInstances",
            "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Bulk\"/></IPARAMVALUE>");

class HostileClients : public ServerFixture {
   protected:
    void SetUp() override {}
    void serve(const std::string &extra = "") { start(hostile_setup(dir_) + extra); }

    // A legitimate request, which must be answered within timeout_ms.
    httplib::Result legit(int timeout_ms = 1000, const std::string &body = kClassNames,
                          const char *method = "EnumerateClassNames") {
        httplib::Client c("127.0.0.1", port());
        c.set_connection_timeout(0, timeout_ms * 1000);
        c.set_read_timeout(0, timeout_ms * 1000);
        c.set_basic_auth(kUser, kPassword);
        httplib::Headers h{
            {"CIMOperation", "MethodCall"}, {"CIMMethod", method}, {"CIMObject", "root/test"}};
        return c.Post("/cimom", h, body, "application/xml; charset=\"utf-8\"");
    }
};

TEST_F(HostileClients, SlowAndIdleConnectionsDoNotDelayOthers) {
    serve("threads = 2\n");
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawConnection>(port()));
    // Twice as many clients as workers, each trickling a request byte by byte.
    std::atomic<bool> done{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < 4; ++i) {
        slow.emplace_back([&] {
            RawConnection c(port());
            std::string request = raw_post(kClassNames, kGoodAuth);
            for (size_t k = 0; k < request.size() && !done; ++k) {
                if (!c.send(request.substr(k, 1)))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 3; ++i) {
        auto r = legit();
        EXPECT_TRUE(r && r->status == 200)
            << "request " << i << ": " << httplib::to_string(r.error());
    }
    done = true;
    for (auto &t : slow) t.join();
}

TEST_F(HostileClients, ClientThatStallsIsCutOffAtTheHeaderTimeout) {
    serve("header_timeout_seconds = 0.2\n");
    RawConnection c(port());
    ASSERT_TRUE(c.send("POST /cimom HTTP/1.1\r\nHost: x\r\n"));
    std::string got = c.receive(3000);
    EXPECT_TRUE(c.closed());
    EXPECT_EQ(statuses(got), std::vector<int>{408}) << got;
}

TEST_F(HostileClients, ManyKeepAliveClientsAreQueuedNotRefused) {
    serve();
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&] {
            httplib::Client c("127.0.0.1", port());
            c.set_keep_alive(true);
            c.set_connection_timeout(10, 0);
            c.set_read_timeout(10, 0);
            c.set_basic_auth(kUser, kPassword);
            httplib::Headers h{{"CIMOperation", "MethodCall"},
                               {"CIMMethod", "EnumerateClassNames"},
                               {"CIMObject", "root/test"}};
            for (int k = 0; k < 10; ++k) {
                auto r = c.Post("/cimom", h, kClassNames, "application/xml");
                if (!r || r->status != 200)
                    ++failed;
            }
        });
    }
    for (auto &t : clients) t.join();
    EXPECT_EQ(failed, 0);
}

TEST_F(HostileClients, HungProviderIsAnsweredAfterTheTimeout) {
    serve("provider_timeout_seconds = 0.1\n");
    auto r = legit(3000, hang_call(600), "Hang");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("<ERROR CODE=\"1\""), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("0.1 s"), std::string::npos) << r->body;
    auto after = legit();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_NE(after->body.find("Test_Base"), std::string::npos);
}

// What the front end refuses from the request line and headers alone, before
// it reads (or waits for) a body.
TEST_F(HostileClients, FramingIsCheckedBeforeTheBody) {
    serve();
    const std::string head =
        "POST /cimom HTTP/1.1\r\nHost: x\r\nCIMOperation: MethodCall\r\n"
        "CIMMethod: EnumerateClassNames\r\n" +
        std::string(kAuth);
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
    struct Case {
        const char *what;
        std::string request;
        int status;
    } cases[] = {
        {"chunked past the limit", head + "Transfer-Encoding: chunked\r\n\r\n20000\r\n", 413},
        {"chunks adding up past the limit",
         head + "Transfer-Encoding: chunked\r\n\r\n" + "8000\r\n" + std::string(0x8000, 'a') +
             "\r\n8000\r\n" + std::string(0x8000, 'a') + "\r\n1\r\n",
         413},
        {"compressed", head + "Content-Encoding: gzip\r\nContent-Length: 10\r\n\r\n", 415},
        {"huge length", head + "Content-Length: 99999999999\r\n\r\n", 413},
        {"negative length", head + "Content-Length: -1\r\n\r\n", 400},
        {"conflicting lengths", head + "Content-Length: 10\r\nContent-Length: 20\r\n\r\n", 400},
        {"length and chunked", head + "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"unknown transfer coding", head + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"too many header lines", head + many + "\r\n", 431},
        {"M-POST", "M-POST /cimom HTTP/1.1\r\nHost: x\r\n" + std::string(kAuth) + "\r\n", 501},
    };
    for (const auto &c : cases) {
        RawConnection conn(port());
        conn.send(c.request);
        std::string got = conn.receive(1000);
        EXPECT_EQ(statuses(got), std::vector<int>{c.status}) << c.what << ":\n"
                                                             << got.substr(0, 300);
        EXPECT_TRUE(conn.closed()) << c.what;
    }
    EXPECT_EQ(log_text().find("tester"), std::string::npos);
}

TEST_F(HostileClients, ChunkedBodyWithinTheLimitIsServed) {
    serve();
    std::string request = raw_post(kClassNames, kGoodAuth);
    size_t cl = request.find("Content-Length:");
    std::string head = request.substr(0, cl);
    std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    for (size_t p = 0; p < kClassNames.size(); p += 100) {
        std::string part = kClassNames.substr(p, 100);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunked += std::string(size) + ";ext=1\r\n" + part + "\r\n";
    }
    chunked += "0\r\nX-Trailer: t\r\n\r\n";
    RawConnection conn(port());
    conn.send(chunked);
    std::string got = conn.receive_answer();
    EXPECT_EQ(statuses(got), std::vector<int>{200}) << got.substr(0, 300);
    EXPECT_NE(got.find("Test_Base"), std::string::npos);
}

TEST_F(HostileClients, MultipleRequestsAreNotImplemented) {
    serve();
    std::string multi =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
        "<MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\"><MULTIREQ><SIMPLEREQ/><SIMPLEREQ/></MULTIREQ>"
        "</MESSAGE></CIM>";
    RawConnection conn(port());
    conn.send(raw_post(multi, kGoodAuth));
    std::string got = conn.receive_answer();
    EXPECT_EQ(statuses(got), std::vector<int>{501}) << got;
    EXPECT_NE(got.find("CIMError: multiple-requests-unsupported"), std::string::npos) << got;
}

TEST_F(HostileClients, PipelinedRequestsAreAnsweredInOrder) {
    serve();
    std::string ten;
    for (int i = 0; i < 10; ++i) {
        std::string body = kClassNames;
        body.replace(body.find("ID=\"7\""), 6, "ID=\"" + std::to_string(100 + i) + "\"");
        ten += raw_post(body, kGoodAuth);
    }
    RawConnection conn(port());
    conn.send(ten);
    std::string got;
    for (int i = 0; i < 10; ++i) got += conn.receive_answer();
    EXPECT_EQ(statuses(got), std::vector<int>(10, 200));
    size_t at = 0;
    for (int i = 0; i < 10; ++i) {
        size_t p = got.find("MESSAGE ID=\"" + std::to_string(100 + i) + "\"", at);
        ASSERT_NE(p, std::string::npos) << "answer " << i;
        at = p;
    }
}

// Answers larger than the socket buffers leave in many sends: each whole
// (head and body) and in order behind the one before.
TEST_F(HostileClients, LargePipelinedAnswersArriveWhole) {
    setenv("XCU_TEST_BULK_COUNT", "3000", 1);
    serve();
    auto plain = legit(10000, kEnumerateBulk, "EnumerateInstances");
    ASSERT_TRUE(plain);
    ASSERT_GT(plain->body.size(), 1u << 20);
    const std::string request = raw_post(kEnumerateBulk, kGoodAuth, "EnumerateInstances");
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(request + request + request));
    for (int i = 0; i < 3; ++i) {
        const std::string got = conn.receive_answer(10000);
        const size_t head = got.find("\r\n\r\n");
        ASSERT_NE(head, std::string::npos) << "answer " << i;
        const std::string body = got.substr(head + 4);
        EXPECT_EQ(statuses(got.substr(0, head)), std::vector<int>{200});
        EXPECT_NE(got.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos)
            << "answer " << i;
        EXPECT_EQ(body, plain->body) << "answer " << i;
    }
    unsetenv("XCU_TEST_BULK_COUNT");
}

// Text that XML does not allow: refused as not well-formed, never stored.
TEST_F(HostileClients, TextThatIsNotXmlIsRefused) {
    serve();
    auto create = [](const std::string &name) {
        return imethod("CreateInstance",
                       "<IPARAMVALUE NAME=\"NewInstance\"><INSTANCE CLASSNAME=\"Test_Thing\">"
                       "<PROPERTY NAME=\"Name\" TYPE=\"string\"><VALUE>" +
                           name + "</VALUE></PROPERTY></INSTANCE></IPARAMVALUE>");
    };
    struct Case {
        const char *what;
        std::string body;
    } cases[] = {
        {"invalid UTF-8", create("a\xff\xfe")},
        {"overlong UTF-8", create("a\xc0\xaf")},
        {"encoded surrogate", create("a\xed\xa0\x80")},
        {"surrogate reference", create("a&#xD800;")},
        {"reference past U+10FFFF", create("a&#x110000;")},
        {"NUL reference", create("a&#0;b")},
        {"decimal NUL reference", create("a&#00;b")},
        {"control character", create("a\x01")},
        {"NUL in a namespace", imethod("EnumerateClassNames", "", "root&#0;x/test")},
    };
    for (const auto &c : cases) {
        RawConnection conn(port());
        conn.send(raw_post(c.body, kGoodAuth, "CreateInstance"));
        std::string got = conn.receive_answer();
        EXPECT_EQ(statuses(got), std::vector<int>{400}) << c.what << ":\n" << got;
        EXPECT_NE(got.find("CIMError: request-not-well-formed"), std::string::npos) << c.what;
    }
    auto r = legit(1000,
                   imethod("EnumerateInstanceNames",
                           "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Thing\"/>"
                           "</IPARAMVALUE>"),
                   "EnumerateInstanceNames");
    ASSERT_TRUE(r);
    EXPECT_EQ(count_of(r->body, "<INSTANCENAME"), 2u) << r->body;
    // What XML allows still passes: a character of another plane by reference and by bytes.
    RawConnection ok(port());
    ok.send(raw_post(create("&#x10000;\xc3\xa9\xf0\x9f\x98\x80"), kGoodAuth, "CreateInstance"));
    EXPECT_EQ(statuses(ok.receive_answer()), std::vector<int>{200});
}

TEST_F(HostileClients, RepeatedRefusalsAreLoggedAtALimitedRate) {
    serve();
    RawConnection conn(port());
    std::string flood;
    for (int i = 0; i < 100; ++i) flood += raw_post(kClassNames, "Authorization: Basic !!\r\n");
    conn.send(flood);
    std::string answers;
    for (int i = 0; i < 100; ++i) answers += conn.receive_answer();
    EXPECT_EQ(statuses(answers), std::vector<int>(100, 401));
    std::string log = log_text();
    EXPECT_GE(count_of(log, "no valid credentials"), 1u);
    EXPECT_LE(count_of(log, "no valid credentials"), 20u) << log;
}

TEST_F(HostileClients, FailedLoginFloodLeavesOthersServed) {
    serve("threads = 4\nuser = victim " + xcu::cimom::make_password_hash("secret", 100000) + "\n");
    // The legitimate user's credentials were checked once before the flood.
    ASSERT_TRUE(legit(5000));
    std::atomic<bool> done{false};
    std::vector<std::thread> flood;
    for (int i = 0; i < 32; ++i) {
        flood.emplace_back([&] {
            while (!done) {
                RawConnection c(port());
                c.send(raw_post(kClassNames, kAuth));
                c.receive_answer(200);
            }
        });
    }
    // Until the flood has cost its first key derivations.
    for (int i = 0; i < 1000 && log_text().find("no valid credentials") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 5; ++i) {
        auto r = legit();
        EXPECT_TRUE(r && r->status == 200)
            << "request " << i << ": " << httplib::to_string(r.error());
    }
    done = true;
    for (auto &t : flood) t.join();
}

// The program under a hostile provider: a stop that does not wait for it,
// a crash that says what it was serving.
class HostileProgram : public ::testing::Test {
   protected:
    void SetUp() override {
        std::ofstream(dir_.path() / "cimom.conf") << test_config(
            dir_, hostile_setup(dir_) + "ready_file = " + (dir_.path() / "ready").string() + "\n");
        pid_ = spawn({XCU_CIMOM_PROGRAM, "--config", (dir_.path() / "cimom.conf").string()},
                     (dir_.path() / "out").string());
        for (int i = 0; i < 1000 && port_ <= 0; ++i) {
            std::ifstream ready(dir_.path() / "ready");
            std::string scheme, host;
            if (!(ready >> scheme >> host >> port_))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        if (pid_ > 0)
            kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }
    // How the program ended (exit code, or 128 + signal), waiting at most 10 s.
    int ended() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string file(const char *name) {
        std::ifstream in(dir_.path() / name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(HostileProgram, StopsOnSigtermWhileAProviderHangs) {
    RawConnection hung(port_);
    hung.send(raw_post(hang_call(0), kGoodAuth, "Hang"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid_, SIGTERM);
    EXPECT_EQ(ended(), 0);
    std::string answer = hung.receive(100);
    EXPECT_TRUE(answer.empty() || answer.find("<ERROR CODE=\"1\"") != std::string::npos) << answer;
    std::string log = file("cimom.log");
    EXPECT_NE(log.find("stopping on signal 15"), std::string::npos) << log;
    EXPECT_NE(log.find("1 provider calls still running"), std::string::npos) << log;
}

TEST_F(HostileProgram, ProviderCrashIsLoggedWithWhatItServed) {
    RawConnection c(port_);
    c.send(raw_post(hostile_call("Crash", ""), kGoodAuth, "Crash"));
    EXPECT_EQ(ended(), 128 + SIGSEGV);
    for (const char *where : {"cimom.log", "out"}) {
        EXPECT_NE(file(where).find("error crashed on signal 11 while serving Crash for tester"),
                  std::string::npos)
            << where << ":\n"
            << file(where);
    }
}

TEST(HostileProcess, ServerProcessIsNotDumpable) {
    pid_t child = fork();
    if (child == 0) {
        xcu::cimom::Logger none;
        xcu::cimom::protect_process(none);
        _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// HTTPS with an RSA key: TLS 1.2 only with ECDHE key exchange, and TLS 1.3.
class HostileTls : public ServerFixture {
   protected:
    void SetUp() override {
        std::string d = dir_.path().string();
        RunResult r =
            run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                 d + "/key.pem", "-out", d + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"});
        ASSERT_EQ(r.exit_code, 0) << r.output;
        start("https = 127.0.0.1:0\ncertificate = " + d + "/cert.pem\nprivate_key = " + d +
              "/key.pem\n");
    }
    // Whether a TLS handshake with the given protocol and TLS 1.2 ciphers succeeds.
    bool handshake(int version, const char *ciphers) {
        RawConnection tcp(port("https"));
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, version);
        SSL_CTX_set_max_proto_version(ctx, version);
        if (ciphers)
            SSL_CTX_set_cipher_list(ctx, ciphers);
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, tcp.fd());
        bool ok = SSL_connect(ssl) == 1;
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        return ok;
    }
};

// A large answer goes through TLS in pieces: the same bytes as in the clear.
TEST_F(HostileTls, LargeAnswerIsTheSameThroughTls) {
    setenv("XCU_TEST_BULK_COUNT", "3000", 1);
    const httplib::Headers h{{"CIMOperation", "MethodCall"},
                             {"CIMMethod", "EnumerateInstances"},
                             {"CIMObject", "root/test"}};
    httplib::ClientImpl clear("127.0.0.1", port());
    httplib::SSLClient tls("127.0.0.1", port("https"));
    tls.enable_server_certificate_verification(false);
    std::vector<std::string> bodies;
    for (httplib::ClientImpl *c :
         {static_cast<httplib::ClientImpl *>(&tls), static_cast<httplib::ClientImpl *>(&clear)}) {
        c->set_read_timeout(10, 0);
        c->set_basic_auth(kUser, kPassword);
        auto r = c->Post("/cimom", h, kEnumerateBulk, "application/xml; charset=\"utf-8\"");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
        bodies.push_back(r->body);
    }
    unsetenv("XCU_TEST_BULK_COUNT");
    ASSERT_GT(bodies[1].size(), 1u << 20);
    EXPECT_EQ(bodies[0], bodies[1]);
}

TEST_F(HostileTls, OnlyForwardSecretCiphersAreAccepted) {
    EXPECT_FALSE(handshake(TLS1_2_VERSION, "AES128-SHA"));
    EXPECT_FALSE(handshake(TLS1_2_VERSION, "AES256-SHA256"));
    EXPECT_FALSE(handshake(TLS1_1_VERSION, nullptr));
    EXPECT_TRUE(handshake(TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256"));
    EXPECT_TRUE(handshake(TLS1_3_VERSION, nullptr));
    httplib::SSLClient c("127.0.0.1", port("https"));
    c.enable_server_certificate_verification(false);
    c.set_basic_auth(kUser, kPassword);
    c.set_read_timeout(5, 0);
    httplib::Headers h{{"CIMOperation", "MethodCall"}, {"CIMMethod", "EnumerateClassNames"}};
    auto r = c.Post("/cimom", h, kClassNames, "application/xml");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("Test_Base"), std::string::npos);
}

}  // namespace
