// An in-process CIM server on 127.0.0.1 (a free port) with the test
// providers and the CIM-XML request texts the benchmarks send it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cimom/server.h"
#include "cimom/users.h"

namespace xcu::bench {

inline constexpr const char *kUser = "bench";
inline constexpr const char *kPassword = "bench-pw";

// The configuration of a server with the test providers, listening on address.
inline std::string bench_config(const std::filesystem::path &dir,
                                const std::string &address = "127.0.0.1:0") {
    return "http = " + address + "\nuser = " + kUser + " " +
           xcu::cimom::make_password_hash(kPassword, 1000) +
           "\nrepository = " XCU_TEST_PROVIDER_MOF "\nregistrations = " XCU_TEST_PROVIDER_REGS
           "\nprovider_dir = " XCU_TEST_PROVIDER_LIB "\nmax_request_bytes = 65536\nlog_file = " +
           (dir / "log").string() + "\n";
}

struct BenchServer {
    std::filesystem::path dir;
    std::unique_ptr<xcu::cimom::Server> server;
    int port = 0;

    BenchServer() {
        setenv("XCU_TEST_BULK_COUNT", "10000", 1);
        char tmpl[] = "/tmp/cimom_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        std::string error;
        auto config = xcu::cimom::parse_config(bench_config(dir), error);
        server = std::make_unique<xcu::cimom::Server>(std::move(*config));
        if (!server->start(error))
            std::abort();
        port = server->listeners().at(0).port;
    }
    ~BenchServer() {
        server->stop();
        std::filesystem::remove_all(dir);
    }
};

inline BenchServer &bench_server() {
    static BenchServer s;
    return s;
}

// An intrinsic request in root/test naming the class.
inline std::string class_request(const std::string &method, const std::string &class_name) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" "
           "DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL "
           "NAME=\"" +
           method +
           "\"><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"test\"/>"
           "</LOCALNAMESPACEPATH><IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"" +
           class_name + "\"/></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>";
}

}  // namespace xcu::bench
