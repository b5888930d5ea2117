// Running the simulated hypervisor commands from tests.
//
// Inside the simulated host (XCU_SIM_DIR set by the launcher) the tests use
// the host's links and time interposer. Run on their own, they make the same
// world: a private network namespace holding one veth link per scenario NIC,
// and a copy of the scenario whose DHCP delays are already divided by its
// time scale. Every test gets a state file of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace xcu::test {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a command by name (found on PATH, which starts with the build's bin/).
Result run(const std::vector<std::string> &argv);
// Runs a shell command line the way the product does (popen) and returns its output.
std::string shell(const std::string &command);
// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string &text);
// The fields of a line, split at runs of blanks (leading blanks skipped).
std::vector<std::string> fields(const std::string &line);

class EsxTest : public ::testing::Test {
   protected:
    void SetUp() override;

    // A fresh state (and no addresses on the links) for one more round of a table.
    void fresh_state();
    std::string state_dir() const { return dir_; }
    std::string state_path() const { return dir_ + "/state.json"; }
    std::string read_file(const std::string &name) const;

    // Whether the links are real here: addresses can be checked on them.
    // The IPv4 addresses (address/prefix) on a link.
    static std::vector<std::string> link_addresses(const std::string &nic);

    // The four commands that build NIC number n's network, as the product runs them.
    static void build_network(const std::string &nic, int n);
    // The IPv4 row of esxcfg-vmknic -l for an interface ("" when there is none).
    static std::string vmknic_ipv4_row(const std::string &interface);
    // Waits (bounded) until dhcp.log holds this line; false when it never came.
    bool wait_for_dhcp_line(const std::string &line) const;
    bool dhcp_log_has(const std::string &line) const;

   private:
    std::string dir_;
};

}  // namespace xcu::test
