// xcucimom: the CIM server stand-in.
//
//   xcucimom --config <file>    serve until SIGTERM or SIGINT
//   xcucimom --hash-password    read a password from standard input and print
//                               the hash line for a "user =" setting
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <pthread.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "cimom/broker.h"
#include "cimom/config.h"
#include "cimom/server.h"
#include "cimom/users.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: xcucimom --config <file> | --hash-password\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--hash-password") {
        std::string password;
        std::getline(std::cin, password);
        std::cout << xcu::cimom::make_password_hash(password) << '\n';
        return 0;
    }
    if (argc != 3 || std::string(argv[1]) != "--config")
        return usage();

    std::string error;
    std::optional<xcu::cimom::Config> config = xcu::cimom::load_config(argv[2], error);
    if (!config) {
        std::fprintf(stderr, "xcucimom: %s\n", error.c_str());
        return 1;
    }
    // Every thread the server starts inherits this mask, so the stop signals
    // reach only the sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    xcu::cimom::Server server(std::move(*config));
    if (!server.log().is_open()) {
        std::fprintf(stderr, "xcucimom: can't open the log file\n");
        return 1;
    }
    xcu::cimom::protect_process(server.log());
    if (!server.start(error)) {
        std::fprintf(stderr, "xcucimom: %s\n", error.c_str());
        return 1;
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server.log().info(std::string("stopping on signal ") + std::to_string(sig));
    server.stop();
    // A provider call that still hangs would hold the server's destructor, and
    // a provider's own thread (a package installation's worker) may still call
    // the broker while the server's tables go: the process ends here instead,
    // as sfcb's provider processes end with it, after the leak check exit
    // would have run.
    if (server.calls_running() > 0 || xcu::cimom::Broker::provider_threads_called()) {
#ifdef __SANITIZE_ADDRESS__
        __lsan_do_leak_check();
#endif
        std::_Exit(0);
    }
    return 0;
}
