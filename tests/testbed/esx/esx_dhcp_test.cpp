// DHCP on the LAN-over-USB links: the address comes after the scenario's
// delay, in the listing and on the host side of the link, and goes again
// when the interface leaves DHCP or is removed.
#include <gtest/gtest.h>

#include "esx_test_support.h"

namespace xcu::test {
namespace {

using DhcpTest = EsxTest;

const std::string vmk1_answered =
    "vmk1       XCU_Network0                            IPv4      169.254.95.120                   "
    "       255.255.255.0   169.254.95.255  00:50:56:60:00:01 1500    65535     true    DHCP       "
    "         defaultTcpipStack";

void set_dhcp(const std::string &interface) {
    shell("esxcli network ip interface ipv4 set -i " + interface + "  -t dhcp\n");
}

TEST_F(DhcpTest, AddressArrivesAfterTheDelayInTheListingAndOnTheLink) {
    build_network("vusb0", 0);
    set_dhcp("vmk1");
    const std::string before = vmknic_ipv4_row("vmk1");
    // Answers are logged under the state lock, so no answer line now means
    // the listing above was taken before the answer.
    if (!dhcp_log_has("vmk1 request 1: answered 169.254.95.120 on vusb0")) {
        EXPECT_EQ(fields(before).at(3), "0.0.0.0");
        EXPECT_EQ(fields(before).at(10), "DHCP");
        EXPECT_TRUE(link_addresses("vusb0").empty());
    }
    ASSERT_TRUE(wait_for_dhcp_line("vmk1 request 1: answered 169.254.95.120 on vusb0"))
        << read_file("dhcp.log");
    EXPECT_EQ(vmknic_ipv4_row("vmk1"), vmk1_answered);
    EXPECT_EQ(link_addresses("vusb0"), std::vector<std::string>{"169.254.95.120/24"});

    // The way back from the address to the NIC, as the service finds it.
    const auto by_address = lines(shell("esxcfg-vmknic -l | grep 169.254.95.120"));
    ASSERT_FALSE(by_address.empty());
    EXPECT_EQ(fields(by_address[0]).at(1), "XCU_Network0");
    const auto by_portgroup = lines(shell("esxcfg-vswitch -l | grep XCU_Network0"));
    ASSERT_FALSE(by_portgroup.empty());
    EXPECT_EQ(fields(by_portgroup[0]).at(3), "vusb0");

    // Asking again keeps the address; nothing new is requested.
    set_dhcp("vmk1");
    EXPECT_EQ(vmknic_ipv4_row("vmk1"), vmk1_answered);
    EXPECT_EQ(lines(read_file("dhcp.log")).size(), 2u) << read_file("dhcp.log");
}

TEST_F(DhcpTest, NothingAnswersWithoutANodeBehindTheUplink) {
    build_network("vusb1", 0);  // its node never answers: vmk1
    ASSERT_EQ(run({"esxcli", "network", "vswitch", "standard", "portgroup", "add", "-p", "Lab",
                   "-v", "vSwitch0"})
                  .status,
              0);
    ASSERT_EQ(run({"esxcli", "network", "ip", "interface", "add", "-p", "Lab"}).status, 0);  // vmk2
    ASSERT_EQ(run({"esxcli", "network", "vswitch", "standard", "add", "-v", "Lonely"}).status, 0);
    ASSERT_EQ(run({"esxcli", "network", "vswitch", "standard", "portgroup", "add", "-p", "Alone",
                   "-v", "Lonely"})
                  .status,
              0);
    ASSERT_EQ(run({"esxcli", "network", "ip", "interface", "add", "-p", "Alone"}).status,
              0);               // vmk3
    build_network("vusb3", 1);  // answers: vmk4, the clock of this test

    for (const char *vmk : {"vmk1", "vmk2", "vmk3", "vmk4"}) {
        set_dhcp(vmk);
    }
    ASSERT_TRUE(wait_for_dhcp_line("vmk4 request 4: answered 169.254.98.120 on vusb3"))
        << read_file("dhcp.log");
    auto log = lines(read_file("dhcp.log"));
    ASSERT_EQ(log.size(), 5u);
    // The wait is in the scenario's seconds, or in real ones outside the simulated host.
    EXPECT_EQ(log[3].rfind("vmk4 request 4: waiting ", 0), 0u) << log[3];
    log.erase(log.begin() + 3);
    EXPECT_EQ(log, (std::vector<std::string>{"vmk1 request 1: nothing answers on vusb1",
                                             "vmk2 request 2: nothing answers on vmnic0",
                                             "vmk3 request 3: no uplink, no answer will come",
                                             "vmk4 request 4: answered 169.254.98.120 on vusb3"}));
    for (const char *vmk : {"vmk1", "vmk2", "vmk3"}) {
        EXPECT_EQ(fields(vmknic_ipv4_row(vmk)).at(3), "0.0.0.0") << vmk;
    }
    EXPECT_TRUE(link_addresses("vusb1").empty());
    EXPECT_EQ(link_addresses("vusb3"), std::vector<std::string>{"169.254.98.120/24"});
}

TEST_F(DhcpTest, LeavingDhcpTakesTheAddressOffTheLink) {
    struct Case {
        std::vector<std::string> command;
        std::string row;  // IPv4 row of vmk1 afterwards; empty: no such row
    };
    const std::vector<Case> cases = {
        {{"esxcli", "network", "ip", "interface", "remove", "-i", "vmk1"}, ""},
        {{"esxcli", "network", "ip", "interface", "ipv4", "set", "-i", "vmk1", "-t", "none"},
         "vmk1       XCU_Network0                            IPv4      0.0.0.0                     "
         "            0.0.0.0         0.0.0.0         00:50:56:60:00:01 1500    65535     true    "
         "NONE                defaultTcpipStack"},
        {{"esxcli", "network", "ip", "interface", "ipv4", "set", "-i", "vmk1", "-t", "static", "-I",
          "192.0.2.50", "-N", "255.255.255.128"},
         "vmk1       XCU_Network0                            IPv4      192.0.2.50                  "
         "            255.255.255.128 192.0.2.127     00:50:56:60:00:01 1500    65535     true    "
         "STATIC              defaultTcpipStack"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.at(4) + " " + c.command.at(5));
        fresh_state();
        build_network("vusb0", 0);
        set_dhcp("vmk1");
        ASSERT_TRUE(wait_for_dhcp_line("vmk1 request 1: answered 169.254.95.120 on vusb0"));
        Result r = run(c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(vmknic_ipv4_row("vmk1"), c.row);
        EXPECT_TRUE(link_addresses("vusb0").empty());
    }
}

TEST_F(DhcpTest, AnswerToARequestNoLongerWaitedForIsDropped) {
    build_network("vusb0", 0);
    set_dhcp("vmk1");
    // vmk1 goes away and comes back under the same name before the answer.
    run({"esxcli", "network", "ip", "interface", "remove", "-i", "vmk1"});
    run({"esxcli", "network", "ip", "interface", "add", "-p", "XCU_Network0"});
    if (dhcp_log_has("vmk1 request 1: answered 169.254.95.120 on vusb0")) {
        GTEST_SKIP() << "the answer came before the interface was removed";
    }
    ASSERT_TRUE(
        wait_for_dhcp_line("vmk1 request 1: dropped, the interface is gone or no longer waits"))
        << read_file("dhcp.log");
    EXPECT_EQ(fields(vmknic_ipv4_row("vmk1")).at(3), "0.0.0.0");
    EXPECT_EQ(fields(vmknic_ipv4_row("vmk1")).at(10), "NONE");
    EXPECT_TRUE(link_addresses("vusb0").empty());
}

TEST_F(DhcpTest, RemovingTheInBandNetworkRestoresTheFreshHost) {
    const std::string fresh_vmknics = run({"esxcfg-vmknic", "-l"}).out;
    const std::string fresh_vswitches = run({"esxcfg-vswitch", "-l"}).out;
    build_network("vusb0", 0);
    build_network("vusb3", 1);
    set_dhcp("vmk1");
    set_dhcp("vmk2");
    ASSERT_TRUE(wait_for_dhcp_line("vmk1 request 1: answered 169.254.95.120 on vusb0"));
    ASSERT_TRUE(wait_for_dhcp_line("vmk2 request 2: answered 169.254.98.120 on vusb3"));

    // The service's removal: the interfaces, then every port group and switch it may have made.
    for (const std::string &line :
         lines(shell("esxcfg-vmknic -l | grep IPv4 | grep XCU_Network"))) {
        shell("esxcli network ip interface remove -i " + fields(line).at(0) + "\n");
    }
    for (int n = 0; n < 4; ++n) {
        const std::string N = std::to_string(n);
        shell("esxcli network vswitch standard portgroup remove -p XCU_Network" + N +
              " -v vSwitchUSB" + N + "\n");
        shell("esxcli network vswitch standard remove -v vSwitchUSB" + N + "\n");
    }
    EXPECT_EQ(run({"esxcfg-vmknic", "-l"}).out, fresh_vmknics);
    EXPECT_EQ(run({"esxcfg-vswitch", "-l"}).out, fresh_vswitches);
    EXPECT_TRUE(link_addresses("vusb0").empty());
    EXPECT_TRUE(link_addresses("vusb3").empty());
}

}  // namespace
}  // namespace xcu::test
