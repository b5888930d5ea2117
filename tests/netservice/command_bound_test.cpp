// Every command the product runs is bounded (command_timeout_seconds of the
// settings file, 300 s by default): a command that overruns is killed with
// everything it started and counts as failed, so that a hypervisor listing
// that hangs no longer hangs XCUNTService. Waits are scaled a thousandfold in
// this host; the time interposer's trace shows the bound each wait asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock_trace.h"
#include "host_network.h"
#include "xcu/fixed_command.h"
#include "xcu/paths.h"

namespace {

namespace fs = std::filesystem;

const char *const kClockTrace = xcu::test::trace_clock_to("/tmp/command_bound_clock_trace");

// The ppoll waits (ns) asked for while body ran, here and in the programs it started.
std::vector<long long> ppoll_waits(const std::function<void()> &body) {
    return xcu::test::traced_waits(kClockTrace, "ppoll", body);
}

constexpr long long kDefaultBoundNs = 300'000'000'000;

TEST(CommandBound, OverrunCommandsFailWithNoLines) {
    // Silent, printing first, closing its output, leaving a child that keeps it open.
    for (const char *cmd : {"sleep infinity", "echo partial; sleep infinity",
                            "exec >&-; sleep infinity", "sleep infinity & echo started"}) {
        cmd_output out{};
        const auto waits = ppoll_waits([&] { EXPECT_EQ(ExecuteCMD(cmd, "r", &out), 1) << cmd; });
        EXPECT_EQ(out.count, 0) << cmd;
        EXPECT_STREQ(out.lines[0], "") << cmd;
        ASSERT_FALSE(waits.empty()) << cmd;
        EXPECT_EQ(waits.front(), kDefaultBoundNs) << cmd;
    }
    EXPECT_EQ(xcu::run_fixed_command("sleep 100000"), -1);
    cmd_output out{};
    EXPECT_EQ(ExecuteCMD("printf 'in time\\n'; sleep 1", "r", &out), 0) << "a second is in time";
    ASSERT_EQ(out.count, 1);
    EXPECT_STREQ(out.lines[0], "in time\n");
}

TEST(CommandBound, AnOverrunKillsTheWholePipeline) {
    const std::string pid_file = testing::TempDir() + "command_bound_pid";
    const std::string cmd = "sh -c 'echo $$ > " + pid_file + "; exec sleep infinity' | cat";
    EXPECT_EQ(ExecuteCMD(cmd.c_str(), "r", nullptr), 1);
    std::ifstream in(pid_file);
    int pid = 0;
    ASSERT_TRUE(in >> pid);
    // Gone, or a zombie waiting for its new parent, once the signal is through.
    std::string line;
    for (int look = 0; look < 1000; ++look) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) {
            line.clear();
            break;
        }
        usleep(100000);
    }
    EXPECT_EQ(line, "") << "still running";
    std::remove(pid_file.c_str());
}

// XCUNTService with an esxcfg-vmknic that never ends: each of -dhcp, -update
// and -remove loses that listing and still finishes.
class HangingListing : public testing::Test {
   protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "command_bound_bin";
        fs::create_directories(dir_);
        const std::string fake = dir_ + "/esxcfg-vmknic";
        std::ofstream(fake) << "#!/bin/sh\nexec sleep infinity\n";
        fs::permissions(fake, fs::perms::owner_all);
        old_path_ = std::getenv("PATH");
        setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(dir_);
        std::remove(XCU_SETTINGS_PATH);
    }

    // Runs XCUNTService with arg, bounded far beyond the command bound.
    static xcu::CommandEnd service(const char *arg) {
        const std::string cmd = std::string(XCUNTSERVICE_PATH) + " " + arg + " >/dev/null";
        return xcu::run_shell_command(cmd.c_str(), std::chrono::hours(10), nullptr);
    }

    std::string dir_;
    std::string old_path_;
};

TEST_F(HangingListing, EveryRunStillEnds) {
    for (const char *arg : {"-remove", "-dhcp", "-update"}) {
        const auto waits = ppoll_waits([&] {
            const xcu::CommandEnd end = service(arg);
            EXPECT_FALSE(end.overran) << arg;
            EXPECT_EQ(end.status, 0) << arg;
        });
        EXPECT_NE(std::find(waits.begin(), waits.end(), kDefaultBoundNs), waits.end()) << arg;
    }
    struct stat st;
    EXPECT_EQ(stat(XCU_NODEMAP_PATH, &st), 0) << "-update wrote the mapping file";
}

TEST_F(HangingListing, TheSettingsFileSetsTheBound) {
    fs::create_directories(fs::path(XCU_SETTINGS_PATH).parent_path());
    std::ofstream(XCU_SETTINGS_PATH) << "command_timeout_seconds = 7\n";
    fs::permissions(XCU_SETTINGS_PATH, fs::perms::owner_read | fs::perms::owner_write);
    const auto waits = ppoll_waits([&] { EXPECT_EQ(service("-remove").status, 0); });
    EXPECT_NE(std::find(waits.begin(), waits.end(), 7'000'000'000LL), waits.end());
    EXPECT_EQ(std::find(waits.begin(), waits.end(), kDefaultBoundNs), waits.end());
}

}  // namespace
