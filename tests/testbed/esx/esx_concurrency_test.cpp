// Commands started at the same time, on a state that does not exist yet:
// every change survives and the state file stays whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "esx_test_support.h"

// Starts batches of simulated host commands as parallel processes on one shared state and checks
// that no change gets lost. run_together starts a whole batch before it waits for any process, so
// that the commands overlap. The test adds port groups in one batch and interfaces on them in the
// next, then compares the state file and the command log with what all the commands together must
// leave.
extern char **environ;

namespace xcu::test {
namespace {

using ConcurrencyTest = EsxTest;

// Starts every command before waiting for any; returns their exit statuses.
std::vector<int> run_together(const std::vector<std::vector<std::string>> &commands) {
    std::vector<pid_t> pids;
    // Sends only standard output to /dev/null; error messages of the commands still reach the
    // test's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Copied on purpose: argv needs writable strings, and they have to last until posix_spawnp
    // returns.
    for (auto words : commands) {
        std::vector<char *> argv;
        for (std::string &w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        // A failed start is kept as -1, so the statuses stay in the order of the commands.
        pids.push_back(
            posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 ? pid : -1);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::vector<int> statuses;
    for (pid_t pid : pids) {
        int status = 0;
        // The check of pid comes first because waitpid(-1) would collect some other child. A
        // command ended by a signal counts as -1 too.
        statuses.push_back(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)
                               ? WEXITSTATUS(status)
                               : -1);
    }
    return statuses;
}

TEST_F(ConcurrencyTest, ParallelCommandsKeepEveryChange) {
    constexpr int count = 16;
    std::vector<std::vector<std::string>> add_groups, add_interfaces;
    std::set<std::string> expected_log;
    for (int i = 0; i < count; ++i) {
        const std::string pg = "PG" + std::to_string(i);
        add_groups.push_back({"esxcli", "network", "vswitch", "standard", "portgroup", "add", "-p",
                              pg, "-v", "vSwitch0"});
        add_interfaces.push_back({"esxcli", "network", "ip", "interface", "add", "-p", pg});
        expected_log.insert("esxcli network vswitch standard portgroup add -p " + pg +
                            " -v vSwitch0");
        expected_log.insert("esxcli network ip interface add -p " + pg);
    }
    // Listings in between, which take the lock too.
    for (int i = 0; i < 4; ++i) {
        // Brings each batch to 20 commands.
        add_groups.push_back({"esxcfg-vswitch", "-l"});
        add_interfaces.push_back({"esxcfg-vmknic", "-l"});
    }
    expected_log.insert("esxcfg-vswitch -l");
    expected_log.insert("esxcfg-vmknic -l");

    for (int status : run_together(add_groups)) {
        EXPECT_EQ(status, 0);
    }
    // Runs as a second batch because each interface names a port group that the first one adds.
    for (int status : run_together(add_interfaces)) {
        EXPECT_EQ(status, 0);
    }

    std::ifstream in(state_path());
    nlohmann::json state = nlohmann::json::parse(in);  // whole: it parses
    std::set<std::string> portgroups, names, used;
    for (const auto &pg : state["vswitches"][0]["portgroups"]) {
        portgroups.insert(pg["name"].get<std::string>());
    }
    for (const auto &i : state["interfaces"]) {
        names.insert(i["name"].get<std::string>());
        used.insert(i["portgroup"].get<std::string>());
    }
    // 16 were added, so the starting state brings two port groups and, by the next checks, one
    // interface. The sets merge equal entries: two interfaces given the same name would make names
    // too small.
    EXPECT_EQ(portgroups.size(), size_t(count + 2));
    EXPECT_EQ(names.size(), size_t(count + 1));
    EXPECT_EQ(used.size(), size_t(count + 1));
    for (int n = 0; n <= count; ++n) {
        EXPECT_EQ(names.count("vmk" + std::to_string(n)), 1u) << n;
    }

    const auto log = lines(read_file("commands.log"));
    // 40 lines in all; a lost entry changes the count, and entries written into each other fail
    // the lookup below.
    EXPECT_EQ(log.size(), add_groups.size() + add_interfaces.size());
    for (const std::string &line : log) {
        EXPECT_EQ(expected_log.count(line), 1u) << line;
    }
}

}  // namespace
}  // namespace xcu::test
