// Interoperability: Debian's wbemcli drives the xcucimom program with the
// test providers, for every operation wbemcli has (gc gcd dc ec ecn gi ci mi
// di ei ein ai ain ri rin gp sp cm), over HTTP and over HTTPS
// (test CA and server certificate made here with openssl), with basic
// authentication. The server is stopped with SIGTERM and must exit cleanly.
#include <chrono>
#include <thread>

#include "cimom_fixture.h"
#include "process_util.h"

using namespace xcu::test;

namespace {

struct Peer {
    std::string scheme;
    int port = 0;
};

// One server process serves the tests of both schemes, started before the first and stopped after
// the last, so a change one test makes is still there for the next. The tests reach it only as a
// user would, by running wbemcli and comparing the text it prints.
class WbemcliInterop : public ::testing::TestWithParam<std::string> {
   protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps runs that go on at the same time out of each other's
        // directory.
        dir_ = new std::filesystem::path(std::filesystem::path(XCU_TEST_WORK_DIR) /
                                         ("wbemcli_" + std::to_string(getpid())));
        std::filesystem::create_directories(*dir_);
        // The certificate files must exist before the spawn below, because the configuration names
        // them.
        make_certificates();
        // Port 0 lets the system choose free ports, which are learned from the ready file
        // afterwards. The stream is a temporary, so the file is flushed and closed at the end of
        // this statement, before the server starts.
        std::ofstream(*dir_ / "cimom.conf")
            << "http = 127.0.0.1:0\nhttps = 127.0.0.1:0\n"
            << "certificate = " << (*dir_ / "server.pem").string() << "\n"
            << "private_key = " << (*dir_ / "server.key").string() << "\n"
            << "user = " << kUser << " " << xcu::cimom::make_password_hash(kPassword, 1000) << "\n"
            << "repository = " << provider_mof() << "\nregistrations = " << provider_regs() << "\n"
            << "provider_dir = " << provider_lib()
            << "\nlog_file = " << (*dir_ / "cimom.log").string() << "\n"
            << "ready_file = " << (*dir_ / "ready").string() << "\n";
        pid_ = spawn({XCU_CIMOM_PROGRAM, "--config", (*dir_ / "cimom.conf").string()},
                     (*dir_ / "out.txt").string());
        // The ready file appears once both listeners are bound.
        for (int i = 0; i < 500 && ports_.size() < 2; ++i) {
            // Up to 500 rounds of 10 ms give the server about five seconds. Running out of rounds
            // raises no error here; the size check in ReadsInstancesAndNames reports it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream ready(*dir_ / "ready");
            std::string scheme, host;
            int port = 0;
            // Each round reads the file from its start, so the count tested by the loop is that of
            // the latest read. While the file does not exist the stream fails and the map stays
            // empty.
            ports_.clear();
            while (ready >> scheme >> host >> port) ports_[scheme] = port;
        }
    }

    static void TearDownTestSuite() {
        // The stop has to come before the log is read, since the line looked for below is about
        // stopping.
        EXPECT_EQ(terminate(pid_), 0);
        std::ifstream log(*dir_ / "cimom.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("info stopped"), std::string::npos);
        // The tests send the password with nearly every call, and it must not turn up in the log.
        EXPECT_EQ(text.find(kPassword), std::string::npos);
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }

    // Makes a self-signed CA, then a server key and request, then signs the request with the CA.
    // The CA file goes to wbemcli, the server pair to the configuration. With -nodes the keys are
    // not encrypted, so no passphrase is asked for.
    static void make_certificates() {
        std::string d = dir_->string();
        // ASSERT_EQ returns from this lambda only: after a failed command the test suite is marked
        // as failed, but the following commands still run.
        auto ok = [](const std::vector<std::string> &argv) {
            RunResult r = run(argv);
            ASSERT_EQ(r.exit_code, 0) << r.output;
        };
        ok({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
            "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=cimom test CA"});
        ok({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key", "-out",
            d + "/server.csr", "-subj", "/CN=127.0.0.1"});
        // Clients connect to an IP address, which TLS matches against an IP entry in
        // subjectAltName. The extension is given at signing, through -extfile.
        std::ofstream(d + "/ext.cnf") << "subjectAltName = IP:127.0.0.1\n";
        ok({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
            d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
            d + "/ext.cnf"});
    }

    // wbemcli with the scheme of the test, the credentials and a path below root/test.
    RunResult wbemcli(const std::vector<std::string> &args, const std::string &path,
                      const std::string &password = kPassword) {
        std::string scheme = GetParam();
        std::vector<std::string> argv{"wbemcli"};
        // The first element of args is the operation and must be there; options follow it. For
        // https, {"ai", "-ac", "Test_Link"} becomes wbemcli ai -cacert, the CA file, -ac Test_Link
        // and last the URL.
        argv.insert(argv.end(), args.begin(), args.begin() + 1);
        if (scheme == "https") {
            argv.push_back("-cacert");
            argv.push_back((*dir_ / "ca.pem").string());
        }
        argv.insert(argv.end(), args.begin() + 1, args.end());
        argv.push_back(scheme + "://" + kUser + ":" + password +
                       "@127.0.0.1:" + std::to_string(ports_[scheme]) + "/root/test" + path);
        return run(argv);
    }

    // The same, with values or properties after the path.
    RunResult wbemcli_with(const std::vector<std::string> &args, const std::string &path,
                           const std::string &tail) {
        std::string scheme = GetParam();
        // Unlike wbemcli(), this puts one more argument after the URL and has no choice of
        // password.
        std::vector<std::string> argv{"wbemcli", args[0]};
        if (scheme == "https") {
            argv.push_back("-cacert");
            argv.push_back((*dir_ / "ca.pem").string());
        }
        argv.insert(argv.end(), args.begin() + 1, args.end());
        argv.push_back(scheme + "://" + kUser + ":" + kPassword +
                       "@127.0.0.1:" + std::to_string(ports_[scheme]) + "/root/test" + path);
        argv.push_back(tail);
        return run(argv);
    }

    std::string prefix() const {
        return "127.0.0.1:" + std::to_string(ports_[GetParam()]) + "/root/test:";
    }

    static std::filesystem::path *dir_;
    static pid_t pid_;
    // Port by scheme, keyed by the words of the ready file, which must equal the test parameters.
    static std::map<std::string, int> ports_;
};

std::filesystem::path *WbemcliInterop::dir_ = nullptr;
pid_t WbemcliInterop::pid_ = -1;
std::map<std::string, int> WbemcliInterop::ports_;

TEST_P(WbemcliInterop, ReadsInstancesAndNames) {
    ASSERT_EQ(ports_.size(), 2u) << "the server did not come up";
    RunResult r = wbemcli({"ei"}, ":Test_Thing");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The path, a space, then the properties joined by commas. Array elements are joined by commas
    // too, so Codes=10,11 is one property with two values.
    EXPECT_NE(r.output.find(prefix() +
                            "Test_Thing.Name=\"one\" Name=\"one\",Size=1,Label=\"first\",Flag=TRUE,"
                            "Codes=10,11,Stamp=20240102030405.000000+000,Ratio=0.5,Delta=-1\n"),
              std::string::npos)
        << r.output;
    r = wbemcli({"ein"}, ":Test_Base");
    // One line for each name, so this counts instances, those of subclasses included. An instance
    // left behind by another test would raise the number.
    EXPECT_EQ(count_of(r.output, "\n"), 5u) << r.output;
    EXPECT_NE(r.output.find(prefix() + "Test_Other.Name=\"other2\"\n"), std::string::npos)
        << r.output;
    r = wbemcli({"gi"}, ":Test_Other.Name=\"other1\"");
    EXPECT_EQ(r.output, prefix() + "Test_Other.Name=\"other1\" Name=\"other1\",Index=1\n");
}

TEST_P(WbemcliInterop, CreatesModifiesAndDeletesInstances) {
    // The scheme is part of the key, so the http and https runs do not meet on the shared server.
    std::string name = "made_" + GetParam();
    std::string path = ":Test_Thing.Name=\"" + name + "\"";
    RunResult r = wbemcli_with({"ci"}, path, "Name=\"" + name + "\",Size=7,Label=\"new\"");
    EXPECT_EQ(r.output, prefix() + "Test_Thing.Name=\"" + name + "\"\n");
    r = wbemcli_with({"mi"}, path, "Size=8");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    r = wbemcli({"gi"}, path);
    // Only Size was sent with mi; Label must still have the value given at creation.
    EXPECT_NE(r.output.find("Size=8,Label=\"new\""), std::string::npos) << r.output;
    r = wbemcli({"di"}, path);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Reading the deleted instance again proves that it is gone, not just that di reported
    // success.
    r = wbemcli({"gi"}, path);
    EXPECT_NE(r.output.find("CIM_ERR_NOT_FOUND"), std::string::npos) << r.output;
}

TEST_P(WbemcliInterop, CallsMethodsAndGetsTheirErrors) {
    // After the method name and a dot come the parameters. Values takes both 1 and 2, which
    // Doubled returns as 2,4; the 0 after Echo is the return value.
    RunResult r =
        wbemcli_with({"cm"}, ":Test_Thing.Name=\"one\"", "Echo.Text=\"hello\",Values=1,2");
    EXPECT_EQ(
        r.output,
        prefix() +
            "Test_Thing.Name=\"one\" Echo: 0, Reply (string): hello, Doubled (uint16): 2,4\n");
    r = wbemcli_with({"cm"}, ":Test_Thing.Name=\"one\"", "Fail");
    EXPECT_NE(r.output.find("(1) CIM_ERR_FAILED: Fail was called"), std::string::npos) << r.output;
    r = wbemcli_with({"cm"}, ":Test_Thing.Name=\"one\"", "Missing");
    EXPECT_NE(r.output.find("(17) CIM_ERR_METHOD_NOT_FOUND"), std::string::npos) << r.output;
}

TEST_P(WbemcliInterop, WalksAssociations) {
    RunResult r = wbemcli({"ai", "-ac", "Test_Link"}, ":Test_Thing.Name=\"one\"");
    // The counts in this test fit together: "one" leads to three others, "other0" back to two
    // things and so to two links, and "two" has three links in the role Thing.
    EXPECT_EQ(count_of(r.output, "Test_Other.Name="), 3u) << r.output;
    EXPECT_NE(r.output.find("Name=\"other1\",Index=1\n"), std::string::npos) << r.output;
    r = wbemcli({"ain", "-arc", "Test_Thing"}, ":Test_Other.Name=\"other0\"");
    EXPECT_EQ(count_of(r.output, "Test_Thing.Name="), 2u) << r.output;
    r = wbemcli({"ri"}, ":Test_Other.Name=\"other0\"");
    EXPECT_EQ(count_of(r.output, "\n"), 2u) << r.output;
    EXPECT_NE(r.output.find("Test_Link.Thing="), std::string::npos) << r.output;
    r = wbemcli({"rin", "-ar", "Thing"}, ":Test_Thing.Name=\"two\"");
    EXPECT_EQ(count_of(r.output, "\n"), 3u) << r.output;
}

TEST_P(WbemcliInterop, ReadsClasses) {
    RunResult r = wbemcli({"gc"}, ":Test_Other");
    EXPECT_EQ(r.output, prefix() + "Test_Other Name=,Index=\n");
    // An empty path ends the URL at the namespace, as no class is named.
    r = wbemcli({"ecn"}, "");
    for (const char *c : {"Test_Base", "Test_Thing", "Test_Other", "Test_Link", "Test_Bulk"}) {
        EXPECT_NE(r.output.find(prefix() + c + "\n"), std::string::npos) << r.output;
    }
    r = wbemcli({"ec"}, ":Test_Base");
    EXPECT_NE(r.output.find(prefix() + "Test_Thing Name=,Size="), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Test_Link"), std::string::npos) << r.output;
    r = wbemcli({"gc"}, ":Test_Nothing");
    EXPECT_NE(r.output.find("CIM_ERR_NOT_FOUND"), std::string::npos) << r.output;
}

TEST_P(WbemcliInterop, GetsAndSetsSingleProperties) {
    RunResult r = wbemcli_with({"gp"}, ":Test_Other.Name=\"other2\"", "Index");
    EXPECT_EQ(r.output, "2\n");
    // The new size stays on the server for the second scheme, which writes the same 22, and the
    // other tests do not look at the size of "two".
    r = wbemcli_with({"sp"}, ":Test_Thing.Name=\"two\"", "Size=22");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    r = wbemcli_with({"gp"}, ":Test_Thing.Name=\"two\"", "Size");
    EXPECT_EQ(r.output, "22\n");
    r = wbemcli_with({"gp"}, ":Test_Thing.Name=\"two\"", "Nope");
    EXPECT_NE(r.output.find("(12) CIM_ERR_NO_SUCH_PROPERTY"), std::string::npos) << r.output;
}

TEST_P(WbemcliInterop, ShowsClassXmlAndRefusesToDeleteClasses) {
    RunResult r = wbemcli({"gcd"}, ":Test_Link");
    EXPECT_NE(r.output.find("<CLASS NAME=\"Test_Link\">"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("<PROPERTY.REFERENCE NAME=\"Thing\" REFERENCECLASS=\"Test_Thing\">"),
              std::string::npos);
    // The classes come from the MOF folders: they are not changed over CIM-XML.
    r = wbemcli({"dc"}, ":Test_Link");
    EXPECT_NE(r.output.find("(7) CIM_ERR_NOT_SUPPORTED"), std::string::npos) << r.output;
}

TEST_P(WbemcliInterop, RefusesWrongCredentials) {
    // The user name is right and only the password differs.
    RunResult r = wbemcli({"ei"}, ":Test_Thing", "wrong");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.output.find("Invalid username/password"), std::string::npos) << r.output;
}

// The strings serve as URL scheme and as key into ports_, so both must be spelled as in the ready
// file.
INSTANTIATE_TEST_SUITE_P(Schemes, WbemcliInterop, ::testing::Values("http", "https"));

}  // namespace
