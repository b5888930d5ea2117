// A stand-in XCU service for the launcher's tests: listens on TCP port 7070 at
// the node's XCU address and greets every connection with "node N at ADDR\n".
//   xcutestgreeter --scenario FILE --node N
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "scenario/scenario.h"

// Loads the scenario, picks the node by its position in the list rather than by its logic_id, and
// serves the greeting from one endless loop. A node argument that is no number or beyond the list
// throws and ends the program before a socket exists.
int main(int argc, char **argv) {
    if (argc != 5 || std::string(argv[1]) != "--scenario" || std::string(argv[3]) != "--node") {
        std::cerr << "usage: xcutestgreeter --scenario FILE --node N\n";
        return 2;
    }
    const xcu::testbed::Scenario s = xcu::testbed::load_scenario(argv[2]);
    const size_t index = std::stoul(argv[4]);
    const xcu::testbed::Node &node = s.nodes.at(index);

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(7070);
    inet_pton(AF_INET, node.xcu_addr.c_str(), &addr.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        std::cerr << "xcutestgreeter: can't listen at " << node.xcu_addr << ": " << strerror(errno)
                  << "\n";
        return 1;
    }
    const char *sim = getenv("XCU_SIM_DIR");
    // The temporary stream creates an empty marker file and closes it at once. This comes after
    // listen, so whoever waits for the file can connect immediately. The stream creates no
    // directories, so "ready" must already exist.
    std::ofstream(std::string(sim ? sim : ".") + "/ready/" + std::to_string(index) +
                  ".xcutestgreeter");
    const std::string greeting = "node " + std::to_string(index) + " at " + node.xcu_addr + "\n";
    for (;;) {
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
            (void)!write(c, greeting.data(), greeting.size());
            close(c);
        }
    }
}
