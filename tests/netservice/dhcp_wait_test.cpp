// Waiting for a DHCP address: one read a second while the interface shows
// 0.0.0.0, at most 120 reads. A stand-in for the interface listing counts the
// reads; virtual time counts the sleeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_network.h"
#include "time_fake.h"

namespace {

// Puts a script named esxcfg-vmknic first in PATH. Each read is a new process, so the script keeps
// its count in a file.
class DhcpWait : public testing::Test {
   protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "xcunt_dhcpXXXXXX";
        // mkdtemp puts the real name into dir_ in place, so this must come before any path is
        // built from it.
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        std::ofstream script(dir_ + "/esxcfg-vmknic");
        script << "#!/bin/sh\n"
                  "n=$(cat \""
               << dir_
               << "/reads\" 2>/dev/null || echo 0)\n"
                  "n=$((n + 1))\n"
                  "echo $n > \""
               << dir_
               << "/reads\"\n"
                  "a=169.254.96.120\n"
                  "[ $n -le $(cat \""
               << dir_
               << "/pending\") ] && a=0.0.0.0\n"
                  "echo \"vmk1       XCU_Network0   IPv4      $a     255.255.255.0   "
                  "169.254.96.255\"\n";
        // Flushes the script to disk; Linux also refuses to execute a file that is still open for
        // writing.
        script.close();
        chmod((dir_ + "/esxcfg-vmknic").c_str(), 0755);
        old_path_ = std::getenv("PATH");
        setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
        xcu::testbed::time_fake::reset();
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    void pending(int reads) { std::ofstream(dir_ + "/pending") << reads << "\n"; }
    // Stays 0 when the script never ran and left no file.
    int reads() {
        int n = 0;
        std::ifstream(dir_ + "/reads") >> n;
        return n;
    }

    std::string dir_;
    std::string old_path_;
};

TEST_F(DhcpWait, AddressAfterThreeSecondsTakesThreeSleeps) {
    pending(3);
    char addr[XCUNT_ADDRESS_LEN] = {};
    ASSERT_EQ(GetESXiIPFromInterface("vmk1", addr), 0);
    EXPECT_STREQ(addr, "169.254.96.120");
    EXPECT_EQ(reads(), 4);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 3);
    EXPECT_EQ(xcu::testbed::time_fake::waited_ms(), 3000);
}

TEST_F(DhcpWait, GivesUpAfterOneHundredTwentyReads) {
    pending(1000);
    char addr[XCUNT_ADDRESS_LEN] = {};
    ASSERT_EQ(GetESXiIPFromInterface("vmk1", addr), 0);
    EXPECT_STREQ(addr, "0.0.0.0");
    EXPECT_EQ(reads(), 120);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 119);
}

TEST_F(DhcpWait, AnAddressAtOnceNeedsNoSleep) {
    pending(0);
    char addr[XCUNT_ADDRESS_LEN] = {};
    ASSERT_EQ(GetESXiIPFromInterface("vmk1", addr), 0);
    EXPECT_STREQ(addr, "169.254.96.120");
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(xcu::testbed::time_fake::waits(), 0);
}

}  // namespace
