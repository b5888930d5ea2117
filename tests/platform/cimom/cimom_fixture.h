// A CIM server on 127.0.0.1 (a free port) with the testbed's test providers,
// in the test's own process, and helpers to talk CIM-XML to it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cimom/server.h"
#include "cimom/users.h"

namespace xcu::test {

// The one account that test_config() writes into the configuration, with the password stored as a
// hash. Tests that skip HTTP pass kUser as the principal.
inline const char *kUser = "tester";
// The password contains a colon, so code that splits "user:password" must do so at the first
// colon.
inline const char *kPassword = "pa55:word";

// Paths the build passes in.
inline std::string provider_mof() { return XCU_TEST_PROVIDER_MOF; }
inline std::string provider_regs() { return XCU_TEST_PROVIDER_REGS; }
inline std::string provider_lib() { return XCU_TEST_PROVIDER_LIB; }

class TempDir {
   public:
    TempDir() {
        char tmpl[] = "/tmp/cimom_test_XXXXXX";
        // mkdtemp() writes the real name over the X's, so it needs a writable array and not a
        // literal. If it fails, the path is empty.
        path_ = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path &path() const { return path_; }

   private:
    std::filesystem::path path_;
};

// Configuration text for a server on loopback with the test providers.
inline std::string test_config(const TempDir &dir, const std::string &extra = "") {
    // Port 0 lets the system choose, so tests running side by side do not collide; port() finds
    // the number. extra comes last and must consist of whole lines, each with its line break.
    return "http = 127.0.0.1:0\n"
           "user = " +
           std::string(kUser) + " " + xcu::cimom::make_password_hash(kPassword, 1000) + "\n" +
           "repository = " + provider_mof() + "\n" + "registrations = " + provider_regs() + "\n" +
           "provider_dir = " + provider_lib() + "\n" +
           "log_file = " + (dir.path() / "cimom.log").string() + "\n" +
           "max_request_bytes = 65536\n" + extra;
}

class ServerFixture : public ::testing::Test {
   protected:
    // Kept apart from SetUp() so that a derived fixture can first write files into dir_ and then
    // pass the lines that name them.
    void start(const std::string &extra = "") {
        std::string error;
        auto config = xcu::cimom::parse_config(test_config(dir_, extra), error);
        ASSERT_TRUE(config) << error;
        server_ = std::make_unique<xcu::cimom::Server>(std::move(*config));
        ASSERT_TRUE(server_->start(error)) << error;
    }
    void SetUp() override { start(); }
    void TearDown() override {
        // server_ is still null if the configuration was refused.
        if (server_)
            server_->stop();
    }
    // Reads the port from the running listeners, since the configuration says only 0; -1 means
    // that no listener has this scheme.
    int port(const std::string &scheme = "http") const {
        for (const auto &l : server_->listeners()) {
            if (l.scheme == scheme)
                return l.port;
        }
        return -1;
    }
    // A configuration line for one more repository, with the classes of mof
    // in root/test.
    std::string more_classes(const std::string &folder, const std::string &mof) const {
        // The path below the repository folder is the namespace, so the file must lie in
        // root/test. The server learns of it only if the returned line is passed to start().
        std::filesystem::create_directories(dir_.path() / folder / "root/test");
        std::ofstream(dir_.path() / folder / "root/test/classes.mof") << mof;
        return "repository = " + (dir_.path() / folder).string() + "\n";
    }
    std::string log_text() const {
        std::ifstream in(dir_.path() / "cimom.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Declared before server_ and so destroyed after it: the directory with the log file outlasts
    // the server.
    TempDir dir_;
    std::unique_ptr<xcu::cimom::Server> server_;
};

// A request body for an intrinsic method in root/test with the given IPARAMVALUEs.
inline std::string imethod(const std::string &name, const std::string &params,
                           const std::string &ns = "root/test") {
    std::string nsx;
    size_t start = 0;
    // Writes one NAMESPACE element for each part. "root/test" has length 9: the first round takes
    // 0 to 4 and sets start to 5, the second takes 5 to 9 and sets it to 10, which ends the loop.
    // An empty ns still gives one element with an empty name.
    while (start <= ns.size()) {
        size_t slash = ns.find('/', start);
        if (slash == std::string::npos)
            slash = ns.size();
        nsx += "<NAMESPACE NAME=\"" + ns.substr(start, slash - start) + "\"/>";
        start = slash + 1;
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">"
           "<MESSAGE ID=\"7\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"" +
           name + "\"><LOCALNAMESPACEPATH>" + nsx + "</LOCALNAMESPACEPATH>" + params +
           "</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
}

inline std::string thing_name(const std::string &name) {
    return "<INSTANCENAME CLASSNAME=\"Test_Thing\"><KEYBINDING NAME=\"Name\"><KEYVALUE "
           "VALUETYPE=\"string\">" +
           name + "</KEYVALUE></KEYBINDING></INSTANCENAME>";
}

inline size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    // Continues behind each match, so overlapping matches count once; what must not be empty, or
    // the search would not advance.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

}  // namespace xcu::test
