// xcucim: the CIM server of one simulated XCU, on the CIM server stand-in.
// Started by the simulated host in the node's network namespace as
//   xcucim --scenario FILE --node INDEX
// it serves the XCU's schema and instances over CIM-XML on the node's
// address (README.md: ports, faults, accounts, instances), creates
// $XCU_SIM_DIR/ready/INDEX.xcucim once it listens, and runs until SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include "cimom/server.h"
#include "cimom/users.h"
#include "node_cim.h"
#include "node_files.h"
#include "scenario/scenario.h"
#include "testca/test_ca.h"

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr, "usage: xcucim [--print-account] --scenario FILE --node INDEX\n");
    return 2;
}

fs::path sim_dir() {
    const char *sim = std::getenv("XCU_SIM_DIR");
    return sim != nullptr && *sim != '\0' ? fs::path(sim) : fs::path("/run/xcusim");
}

// The CA and the host's settings file are made once per simulated host, by
// whichever node's server comes first.
xcucim::CertFiles shared_setup(const fs::path &dir, const xcu::testbed::Scenario &s) {
    const int fd = open((dir / "setup.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        throw std::runtime_error("can't lock " + (dir / "setup.lock").string());
    try {
        xcucim::CertFiles ca = xcu::testbed::testca::ensure_ca(dir);
        if (!fs::exists(dir / "settings.done")) {
            xcucim::write_host_settings(xcucim::host_settings(s), ca.cert);
            std::ofstream(dir / "settings.done").put('\n');
        }
        close(fd);
        return ca;
    } catch (...) {
        close(fd);
        throw;
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string scenario_path;
    int node = -1;
    const bool print_account = argc > 1 && std::string(argv[1]) == "--print-account";
    if (print_account) {
        --argc;
        ++argv;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--scenario") {
            scenario_path = argv[i + 1];
        } else if (opt == "--node") {
            node = std::atoi(argv[i + 1]);
        } else {
            return usage();
        }
    }
    if (scenario_path.empty() || node < 0 || argc % 2 == 0)
        return usage();
    if (print_account) {
        try {
            const xcu::testbed::Scenario s = xcu::testbed::load_scenario(scenario_path);
            if (size_t(node) >= s.nodes.size())
                return usage();
            const xcucim::Account a = xcucim::inband_account(s.nodes[size_t(node)]);
            std::printf("%s %s\n", a.user.c_str(), a.password.c_str());
            return 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "xcucim: %s\n", e.what());
            return 1;
        }
    }

    if (!xcu::testbed::inside_simulated_host()) {
        // It writes the product's settings file and serves on the XCU's
        // addresses: only the launcher's host is a place for that.
        std::fprintf(stderr, "xcucim: not inside a simulated host; xcuhost starts it\n");
        return 2;
    }

    // Every thread the server starts inherits this mask, so the stop signals
    // reach only the sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        const xcu::testbed::Scenario s = xcu::testbed::load_scenario(scenario_path);
        if (size_t(node) >= s.nodes.size()) {
            std::fprintf(stderr, "xcucim: no node %d in the scenario\n", node);
            return 1;
        }
        const xcucim::NodeCim cim = xcucim::node_cim(s, size_t(node));
        const fs::path shared = sim_dir() / "xcucim";
        const fs::path own = shared / ("node" + std::to_string(node));
        fs::create_directories(own);
        const xcucim::CertFiles ca = shared_setup(shared, s);

        xcu::cimom::Config config = xcucim::server_config(s, size_t(node), cim, ca, own);
        xcu::cimom::Server server(std::move(config));
        if (!server.log().is_open()) {
            std::fprintf(stderr, "xcucim: can't open the log file\n");
            return 1;
        }
        xcu::cimom::protect_process(server.log());
        std::string error;
        if (!server.start(error)) {
            std::fprintf(stderr, "xcucim: %s\n", error.c_str());
            return 1;
        }
        fs::create_directories(sim_dir() / "ready");
        std::ofstream(sim_dir() / "ready" / (std::to_string(node) + ".xcucim")).put('\n');
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.stop();
        // A provider call that still hangs would hold the server's destructor.
        if (server.calls_running() > 0)
            std::_Exit(0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "xcucim: %s\n", e.what());
        return 1;
    }
    return 0;
}
