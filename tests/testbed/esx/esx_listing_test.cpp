// The listings, fresh and after the in-band service has built a NIC's network:
// whole lines, and the fields the service picks out of them.
#include <gtest/gtest.h>

#include "esx_test_support.h"

namespace xcu::test {
namespace {

// The NIC numbers have a gap, vusb0, vusb1, vusb3, while the MAC addresses count on without one. A
// NIC's number is therefore not its place in the list.
const std::string nics_listing =
    "Name    PCI          Driver      Link Speed      Duplex MAC Address       MTU    Description\n"
    "vmnic0  0000:02:00.0 ne1000      Up   1000Mbps   Full   02:00:00:00:00:01 1500   Simulated "
    "Gigabit Ethernet Controller\n"
    "vusb0   Pseudo       cdce        Up   100Mbps    Full   02:00:00:00:00:02 1500   USB Ethernet "
    "(LAN-over-USB)\n"
    "vusb1   Pseudo       cdce        Up   100Mbps    Full   02:00:00:00:00:03 1500   USB Ethernet "
    "(LAN-over-USB)\n"
    "vusb3   Pseudo       cdce        Up   100Mbps    Full   02:00:00:00:00:04 1500   USB Ethernet "
    "(LAN-over-USB)\n";

// Kept apart from the rows so that the fresh listing can be put together as header plus rows. The
// blanks count, as whole texts are compared.
const std::string vmknic_header =
    "Interface  Port Group/DVPort/Opaque Network        IP Family IP Address                       "
    "       Netmask         Broadcast       MAC Address       MTU     TSO MSS   Enabled Type       "
    "         NetStack\n";
// One interface gives two rows, IPv4 first. The link-local address follows from the MAC address:
// 00:50:56:60:00:00 gets ff:fe in the middle and its second-lowest bit of the first byte flipped,
// giving 0250:56ff:fe60:0000. The port group name holds a blank, so fields() finds the IPv4
// address at index 4 here, but at index 3 in an XCU_Network row.
const std::string vmk0_rows =
    "vmk0       Management Network                      IPv4      192.0.2.10                       "
    "       255.255.255.0   192.0.2.255     00:50:56:60:00:00 1500    65535     true    STATIC     "
    "         defaultTcpipStack\n"
    "vmk0       Management Network                      IPv6      fe80::250:56ff:fe60:0            "
    "       64                              00:50:56:60:00:00 1500    65535     true    STATIC, "
    "PREFERRED   defaultTcpipStack\n";

// The block ends with an empty line, so the block of a further switch can be appended directly.
// Used Ports is 1 for the port group that vmk0 is on and 0 for the one without an interface.
const std::string vswitch0_block =
    "Switch Name      Num Ports   Used Ports  Configured Ports  MTU     Uplinks\n"
    "vSwitch0         7936        4           128               1500    vmnic0\n"
    "\n"
    "  PortGroup Name        VLAN ID  Used Ports  Uplinks\n"
    "  VM Network            0        0           vmnic0\n"
    "  Management Network    0        1           vmnic0\n"
    "\n";

using ListingTest = EsxTest;

TEST_F(ListingTest, FreshHostHasTheManagementNetworkAndOneUsbNicPerLinkedNode) {
    EXPECT_EQ(run({"esxcfg-nics", "-l"}).out, nics_listing);
    EXPECT_EQ(run({"esxcfg-vmknic", "-l"}).out, vmknic_header + vmk0_rows);
    EXPECT_EQ(run({"esxcfg-vswitch", "-l"}).out, vswitch0_block);
    EXPECT_EQ(
        run({"esxcli", "network", "ip", "interface", "ipv4", "get"}).out,
        "Name  IPv4 Address  IPv4 Netmask   IPv4 Broadcast  Address Type  Gateway  DHCP DNS\n"
        "----  ------------  -------------  --------------  ------------  -------  --------\n"
        "vmk0  192.0.2.10    255.255.255.0  192.0.2.255     STATIC        0.0.0.0     false\n");
    // The log has one line for each command run above, in that order, so a command added to this
    // test needs its line here too.
    EXPECT_EQ(read_file("commands.log"),
              "esxcfg-nics -l\nesxcfg-vmknic -l\nesxcfg-vswitch -l\n"
              "esxcli network ip interface ipv4 get\n");
}

TEST_F(ListingTest, BuiltNetworkShowsInTheRowsTheServiceReads) {
    build_network("vusb0", 0);
    // Network 1 sits on vusb3, so the network number and the NIC number differ, and a mix-up of
    // the two would show in the rows below.
    build_network("vusb3", 1);

    std::vector<std::string> nic_names;
    // The grep drops the title line and vmnic0. vusb1 stays in the list although no network was
    // built on it.
    for (const std::string &line : lines(shell("esxcfg-nics -l | grep vusb"))) {
        nic_names.push_back(fields(line).at(0));
    }
    EXPECT_EQ(nic_names, (std::vector<std::string>{"vusb0", "vusb1", "vusb3"}));

    // The first grep drops the title and the IPv6 rows, the second the management interface, which
    // leaves one row per built network.
    const auto xcu_rows = lines(shell("esxcfg-vmknic -l | grep IPv4 | grep XCU_Network"));
    ASSERT_EQ(xcu_rows.size(), 2u);
    // Nothing has set an address type yet, hence NONE and zero addresses. The last byte of the MAC
    // address goes with the interface number: 01 for vmk1, 02 for vmk2.
    EXPECT_EQ(xcu_rows[0],
              "vmk1       XCU_Network0                            IPv4      0.0.0.0                "
              "                 0.0.0.0         0.0.0.0         00:50:56:60:00:01 1500    65535    "
              " true    NONE                defaultTcpipStack");
    EXPECT_EQ(xcu_rows[1],
              "vmk2       XCU_Network1                            IPv4      0.0.0.0                "
              "                 0.0.0.0         0.0.0.0         00:50:56:60:00:02 1500    65535    "
              " true    NONE                defaultTcpipStack");
    auto f = fields(xcu_rows[1]);
    EXPECT_EQ(f.at(0), "vmk2");
    EXPECT_EQ(f.at(1), "XCU_Network1");
    EXPECT_EQ(f.at(3), "0.0.0.0");

    // Only the port group's own row matches, since the switch is called vSwitchUSB1 and its row
    // doesn't contain the port group name.
    const auto pg_rows = lines(shell("esxcfg-vswitch -l | grep XCU_Network1"));
    ASSERT_EQ(pg_rows.size(), 1u);
    EXPECT_EQ(pg_rows[0], "  XCU_Network1          0        1           vusb3");
    EXPECT_EQ(fields(pg_rows[0]).at(3), "vusb3");

    // The switches come in the order they were made, after vSwitch0, and each block repeats both
    // title lines.
    EXPECT_EQ(run({"esxcfg-vswitch", "-l"}).out,
              vswitch0_block +
                  "Switch Name      Num Ports   Used Ports  Configured Ports  MTU     Uplinks\n"
                  "vSwitchUSB0      7936        4           128               1500    vusb0\n"
                  "\n"
                  "  PortGroup Name        VLAN ID  Used Ports  Uplinks\n"
                  "  XCU_Network0          0        1           vusb0\n"
                  "\n"
                  "Switch Name      Num Ports   Used Ports  Configured Ports  MTU     Uplinks\n"
                  "vSwitchUSB1      7936        4           128               1500    vusb3\n"
                  "\n"
                  "  PortGroup Name        VLAN ID  Used Ports  Uplinks\n"
                  "  XCU_Network1          0        1           vusb3\n"
                  "\n");
    EXPECT_EQ(run({"esxcli", "network", "vswitch", "standard", "list", "-v", "vSwitchUSB1"}).out,
              "vSwitchUSB1\n"
              "   Name: vSwitchUSB1\n"
              "   Class: etherswitch\n"
              "   Num Ports: 7936\n"
              "   Used Ports: 4\n"
              "   Configured Ports: 128\n"
              "   MTU: 1500\n"
              "   CDP Status: listen\n"
              "   Beacon Enabled: false\n"
              "   Beacon Interval: 1\n"
              "   Beacon Threshold: 3\n"
              "   Beacon Required By:\n"
              "   Uplinks: vusb3\n"
              "   Portgroups: XCU_Network1\n"
              "\n");

    // The eight build commands come first in the log, then the listings. The size check has to
    // stay an ASSERT, because begin() + 4 on a shorter log would be undefined behaviour.
    const auto log = lines(read_file("commands.log"));
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{
                  "esxcli network vswitch standard add -v vSwitchUSB0",
                  "esxcli network vswitch standard uplink add -u vusb0 -v vSwitchUSB0",
                  "esxcli network vswitch standard portgroup add -p XCU_Network0 -v vSwitchUSB0",
                  "esxcli network ip interface add -p XCU_Network0"}));
}

// The loop gives vmk1 to A, vmk2 to B and vmk3 to C. Removing vmk2 leaves a hole, and the next
// interface has to fill it instead of becoming vmk4.
TEST_F(ListingTest, NewInterfaceTakesTheLowestFreeNumber) {
    for (const char *pg : {"A", "B", "C"}) {
        ASSERT_EQ(run({"esxcli", "network", "vswitch", "standard", "portgroup", "add", "-p", pg,
                       "-v", "vSwitch0"})
                      .status,
                  0);
        ASSERT_EQ(run({"esxcli", "network", "ip", "interface", "add", "-p", pg}).status, 0);
    }
    ASSERT_EQ(run({"esxcli", "network", "ip", "interface", "remove", "-i", "vmk2"}).status, 0);
    // Uses the long option with an equals sign, and puts a second interface on port group C, which
    // already has vmk3.
    ASSERT_EQ(run({"esxcli", "network", "ip", "interface", "add", "--portgroup-name=C"}).status, 0);

    std::vector<std::string> names;
    for (const std::string &line : lines(shell("esxcfg-vmknic -l | grep IPv4"))) {
        auto f = fields(line);
        names.push_back(f.at(0) + " " + f.at(1));
    }
    // The rows follow the interface number, not the order of creation: vmk2 was made last yet
    // stands before vmk3. "Management" is only the first word of its port group name, as fields()
    // splits at the blank.
    EXPECT_EQ(names, (std::vector<std::string>{"vmk0 Management", "vmk1 A", "vmk2 C", "vmk3 C"}));
}

}  // namespace
}  // namespace xcu::test
