/*
 * Starts the simulated commands as child processes, gives each test a state folder of its own and
 * reads back what the commands leave there. An environment object runs once before the tests: it
 * puts the build's commands on PATH, makes a temporary root folder and collects the scenario's
 * NICs in one shared World. fresh_state then takes the next folder from that World and exports its
 * state path, so it has to run before any command of a test. Because paths travel through the
 * process environment and the links are shared, tests can't run side by side in one process.
 */
#include "esx_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "scenario/scenario.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawnp is what lets the
// children see the variables set with setenv.
extern char **environ;

namespace xcu::test {

namespace {

namespace fs = std::filesystem;

struct World {
    std::string root;  // temporary folder of this test program
    std::vector<std::string> nics;
    int next_state = 0;
};

// Built on first use, so it is ready whatever the order in which static objects are initialised.
World &world() {
    static World w;
    return w;
}

// Reads until end of file or an error. A pipe reports end of file only when every write end is
// closed, so the caller must close its own copy first.
std::string read_fd(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, size_t(n));
    }
    return text;
}

class SimEnvironment : public ::testing::Environment {
   public:
    void SetUp() override {
        World &w = world();
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/xcuesx_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        w.root = tmpl;
        std::string path = std::string(XCU_BIN_DIR) + ":" + (getenv("PATH") ? getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);

        // The launcher made the links in this host's namespace and names its scenario.
        const char *sim = getenv("XCU_SIM_DIR");
        const char *scenario = getenv("XCU_SCENARIO");
        ASSERT_TRUE(sim && *sim && scenario && *scenario) << "run this test inside xcuhost";
        for (const xcu::testbed::Node &n :
             xcu::testbed::load_scenario(getenv("XCU_SCENARIO")).nodes) {
            if (!n.nic.empty()) {
                w.nics.push_back(n.nic);
            }
        }
    }

    void TearDown() override {
        // With an error code, a folder that can't be removed doesn't throw out of the teardown.
        std::error_code ec;
        fs::remove_all(world().root, ec);
    }
};

// Initialising this constant registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new SimEnvironment);

}  // namespace

// The argument list must hold at least the command name. Status stays -1 when the command could
// not be started or was ended by a signal.
Result run(const std::vector<std::string> &argv) {
    // posix_spawnp wants non-const pointers, so the words are copied. The pointers in args point
    // into this copy, which must not change until the child is started.
    std::vector<std::string> words = argv;
    std::vector<char *> args;
    for (std::string &w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without closing the write ends here, read_fd would wait for ever for the end of file.
    close(out[1]);
    close(err[1]);
    Result r;
    if (rc == 0) {
        r.out = read_fd(out[0]);  // outputs are small: no pipe fills while the other is read
        r.err = read_fd(err[0]);
        int status = 0;
        // Waits only after both pipes are drained; a child blocked on a full pipe would never
        // exit.
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out[0]);
    close(err[0]);
    return r;
}

// Only standard output comes back. The exit status is dropped, so a caller has to notice a failed
// command by its effects.
std::string shell(const std::string &command) {
    std::string text;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        return text;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        text.append(buf, n);
    }
    pclose(p);
    return text;
}

// A final line feed adds no empty line, and an empty text gives no lines: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; in >> f;) {
        out.push_back(f);
    }
    return out;
}

void EsxTest::SetUp() { fresh_state(); }

// Only names the folder, without making it. The number keeps rising, so no two rounds share a
// folder.
void EsxTest::fresh_state() {
    World &w = world();
    dir_ = w.root + "/state" + std::to_string(w.next_state++);
    setenv("XCU_ESX_STATE", state_path().c_str(), 1);
    // The links outlive a test, so an address left by an earlier one would otherwise show up in
    // link_addresses.
    for (const std::string &nic : w.nics) {
        run({"ip", "addr", "flush", "dev", nic});
    }
}

// A missing file and an empty one both give "".
std::string EsxTest::read_file(const std::string &name) const {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> EsxTest::link_addresses(const std::string &nic) {
    std::vector<std::string> out;
    for (const std::string &line : lines(run({"ip", "-4", "-o", "addr", "show", "dev", nic}).out)) {
        auto f = fields(line);
        for (size_t i = 0; i + 1 < f.size(); ++i) {
            if (f[i] == "inet") {
                out.push_back(f[i + 1]);
            }
        }
    }
    return out;
}

void EsxTest::build_network(const std::string &nic, int n) {
    const std::string N = std::to_string(n);
    // The order matters: the uplink and the port group need the switch, and the interface needs
    // the port group.
    for (const std::string &command :
         {"esxcli network vswitch standard add -v vSwitchUSB" + N + "\n",
          "esxcli network vswitch standard uplink add -u " + nic + " -v vSwitchUSB" + N + "\n",
          "esxcli network vswitch standard portgroup add -p XCU_Network" + N + " -v vSwitchUSB" +
              N + "\n",
          "esxcli network ip interface add -p XCU_Network" + N + "\n"}) {
        shell(command);
    }
}

std::string EsxTest::vmknic_ipv4_row(const std::string &interface) {
    for (const std::string &line : lines(shell("esxcfg-vmknic -l | grep IPv4"))) {
        auto f = fields(line);
        // Compares the whole first field, so vmk1 is not taken for vmk10.
        if (!f.empty() && f[0] == interface) {
            return line;
        }
    }
    return "";
}

bool EsxTest::dhcp_log_has(const std::string &line) const {
    for (const std::string &l : lines(read_file("dhcp.log"))) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

bool EsxTest::wait_for_dhcp_line(const std::string &line) const {
    // Bounded in real time; the answers themselves come after scaled delays.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (dhcp_log_has(line)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace xcu::test
