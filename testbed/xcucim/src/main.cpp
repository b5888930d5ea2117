// xcucim: the CIM server of one simulated XCU, on the CIM server stand-in.
// Started by the simulated host in the node's network namespace as
//   xcucim --scenario FILE --node INDEX
// it serves the XCU's schema and instances over CIM-XML on the node's
// address (README.md: ports, faults, accounts, instances), creates
// $XCU_SIM_DIR/ready/INDEX.xcucim once it listens, and runs until SIGTERM.
// SIGUSR1 from its provider reboots it: the listeners go away and come back.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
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

// A server with its repository and registrations loaded, not yet listening.
std::unique_ptr<xcu::cimom::Server> new_server(const xcu::cimom::Config &config) {
    auto server = std::make_unique<xcu::cimom::Server>(config);
    if (!server->log().is_open())
        throw std::runtime_error("can't open the log file");
    return server;
}

void start(xcu::cimom::Server &server) {
    xcu::cimom::protect_process(server.log());
    std::string error;
    if (!server.start(error))
        throw std::runtime_error(error);
}

// Waits ns real nanoseconds (sigtimedwait is not scaled: the provider gives
// real times); false when a stop signal came meanwhile.
bool wait_real(int64_t ns, const sigset_t &signals) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t until = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec + ns;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = until - (int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
        if (left <= 0)
            return true;
        const timespec t{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
        const int sig = sigtimedwait(&signals, nullptr, &t);
        if (sig == SIGTERM || sig == SIGINT)
            return false;
        if (sig < 0 && errno == EAGAIN)
            return true;
    }
}

// The XCU restarts after a flash. The provider's request holds when (real
// CLOCK_MONOTONIC nanoseconds) its listeners go away and for how long. The
// next server is loaded beforehand, so that the time away is the scenario's
// and not that of loading the schema. False when a stop signal came
// meanwhile; server is then null if it was down.
bool reboot(std::unique_ptr<xcu::cimom::Server> &server, const xcu::cimom::Config &config,
            const fs::path &request, const sigset_t &signals) {
    std::ifstream in(request);
    int64_t at = 0, length = 0;
    if (!(in >> at >> length))
        return true;
    std::unique_ptr<xcu::cimom::Server> next = new_server(config);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!wait_real(at - (int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec), signals))
        return false;
    // The time away counts from the moment the listeners went: tearing the
    // old server down takes real time of its own, more on a loaded machine.
    server->stop();
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t back = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec + length;
    server.reset();
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!wait_real(back - (int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec), signals))
        return false;
    server = std::move(next);
    start(*server);
    return true;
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
    sigaddset(&stop_signals, SIGUSR1);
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

        const xcu::cimom::Config config = xcucim::server_config(s, size_t(node), cim, ca, own);
        std::unique_ptr<xcu::cimom::Server> server = new_server(config);
        start(*server);
        fs::create_directories(sim_dir() / "ready");
        std::ofstream(sim_dir() / "ready" / (std::to_string(node) + ".xcucim")).put('\n');
        for (;;) {
            int sig = 0;
            sigwait(&stop_signals, &sig);
            if (sig != SIGUSR1 || !reboot(server, config, own / "reboot", stop_signals))
                break;
        }
        if (server) {
            server->stop();
            // A provider call that still hangs would hold the server's destructor.
            if (server->calls_running() > 0)
                std::_Exit(0);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "xcucim: %s\n", e.what());
        return 1;
    }
    return 0;
}
