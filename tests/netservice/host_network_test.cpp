// The host network commands against the simulated hypervisor: building one
// NIC's switch, port group and interface, reading back what the hypervisor
// shows, DHCP, removal, and the refusal of values that are not names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host_network.h"
#include "mapping.h"
#include "xcu/strcopy.h"

namespace {

// Names a file beside the simulator's state file. Without a slash in that path rfind gives npos,
// and adding 1 wraps to 0, so the name stands alone. XCU_ESX_STATE must be set, since a
// std::string can't be made from null.
std::string sim_file(const char *name) {
    std::string state = std::getenv("XCU_ESX_STATE");
    return state.substr(0, state.rfind('/') + 1) + name;
}

// Every command the simulated hypervisor ran, one line each.
std::string commands_log() {
    // A log that doesn't exist reads as an empty text, which the tests take to mean that no
    // command ran.
    std::ifstream in(sim_file("commands.log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

class HostNetwork : public testing::Test {
   protected:
    // Each test starts from the hypervisor as the scenario built it.
    void SetUp() override {
        std::remove(std::getenv("XCU_ESX_STATE"));
        // The log goes too, because tests compare it whole and would otherwise see the commands of
        // the test before.
        std::remove(sim_file("commands.log").c_str());
    }
};

// The list shows xvusb3, vusb1, vusb1234567 and vusb0: a NIC keeps its place,
// which is its number, when lines before it are no NIC names.
TEST_F(HostNetwork, NicListHoldsOnlyLanOverUsbNicNamesInTheirPlaces) {
    cmd_output out{};
    ASSERT_EQ(GetAvailableNics(&out), 0);
    // Refused names still count as lines but are emptied, so "vusb0" stays at index 3 rather than
    // moving up to 1.
    ASSERT_EQ(out.count, 4);
    EXPECT_STREQ(out.lines[0], "");
    EXPECT_STREQ(out.lines[1], "vusb1");
    EXPECT_STREQ(out.lines[2], "");
    EXPECT_STREQ(out.lines[3], "vusb0");
    EXPECT_EQ(GetAvailableNics(nullptr), 1);
    EXPECT_EQ(GetAvailableInterfaces(&out), 0);
    // Having no interface is a success with a count of 0; only the null output is a failure.
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(GetAvailableInterfaces(nullptr), 1);
}

TEST_F(HostNetwork, EveryNicIsBuiltUnderTheNumberOfItsPlace) {
    node_table *table = InitializeMappingTable();
    ASSERT_EQ(ConfigNetwork(table, nullptr), 0);
    DestroyMappingTable(table);
    const std::string log = commands_log();
    // The switch number comes from the place in the list, not from the digit in the NIC's name:
    // vusb0 is at place 3 and goes to vSwitchUSB3. The empty places 0 and 2 must build nothing.
    EXPECT_NE(log.find("uplink add -u vusb1 -v vSwitchUSB1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("uplink add -u vusb0 -v vSwitchUSB3\n"), std::string::npos) << log;
    for (const char *unused : {"vSwitchUSB0", "vSwitchUSB2", "xvusb3", "vusb1234567"}) {
        EXPECT_EQ(log.find(unused), std::string::npos) << unused << " in\n" << log;
    }
}

// One chain of steps in which each reads what those before it left in the simulator, so their
// order matters.
TEST_F(HostNetwork, BuildsReadsBackAndRemovesTheNetworkOfOneNic) {
    ASSERT_EQ(SetupNetworkInterface("vusb1", 0), 0);
    // Each command needs what an earlier one made: the switch comes before its uplink and its port
    // group, and the interface comes last because it is added to that port group.
    EXPECT_EQ(commands_log(),
              "esxcli network vswitch standard add -v vSwitchUSB0\n"
              "esxcli network vswitch standard uplink add -u vusb1 -v vSwitchUSB0\n"
              "esxcli network vswitch standard portgroup add -p XCU_Network0 -v vSwitchUSB0\n"
              "esxcli network ip interface add -p XCU_Network0\n");
    cmd_output ifs{};
    ASSERT_EQ(GetAvailableInterfaces(&ifs), 0);
    ASSERT_EQ(ifs.count, 1);
    EXPECT_STREQ(ifs.lines[0], "vmk1");

    char addr[XCUNT_ADDRESS_LEN] = "junk";
    cmd_output scratch{};
    ASSERT_EQ(GetInterfaceIP("vmk1", addr, &scratch), 0);
    EXPECT_STREQ(addr, "0.0.0.0");  // what the hypervisor shows before any address
    // DHCP has to be asked for before the next call, which keeps reading while the interface shows
    // 0.0.0.0.
    ASSERT_EQ(SetupNetworkWithDHCP("vmk1"), 0);
    ASSERT_EQ(GetESXiIPFromInterface("vmk1", addr), 0);
    EXPECT_STREQ(addr, "169.254.96.120");
    // A well-formed name that no interface has gives success and an empty address, unlike a
    // malformed name, which is refused with 1. The scratch output may be null.
    ASSERT_EQ(GetInterfaceIP("vmk7", addr, nullptr), 0);
    EXPECT_STREQ(addr, "");

    char port_group[XCUNT_PORT_GROUP_LEN] = "junk";
    // The way back from an address to its NIC goes through the port group. The two steps are
    // checked one by one, then GetNicFromESXiIP must reach the same NIC in one call.
    ASSERT_EQ(GetPortGroupFromESXiIP("169.254.96.120", port_group), 0);
    EXPECT_STREQ(port_group, "XCU_Network0");
    char nic[XCUNT_UPLINK_NIC_LEN] = "junk";
    ASSERT_EQ(GetNicFromPortGroup("XCU_Network0", nic), 0);
    EXPECT_STREQ(nic, "vusb1");
    char nic20[XCUNT_ADDRESS_LEN] = "junk";
    ASSERT_EQ(GetNicFromESXiIP("169.254.96.120", nic20), 0);
    EXPECT_STREQ(nic20, "vusb1");
    // No interface holds the address: nothing found, which is no failure.
    xcu_strcopy(nic20, sizeof nic20, "junk");
    EXPECT_EQ(GetNicFromESXiIP("169.254.99.120", nic20), 0);
    EXPECT_STREQ(nic20, "");

    testing::internal::CaptureStdout();
    EXPECT_EQ(RemoveExistingNetwork(), 0);
    // Removal runs against the order of building: the interface, then the port group, then the
    // switch. Interfaces are taken from the listing, so only vmk1 appears, but port groups and
    // switches are removed for all numbers 0 to 3. Those that were never built don't turn the
    // result into a failure.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Enter RemoveExistingNetwork\n"
              "esxcli network ip interface remove -i vmk1\n"
              "esxcli network vswitch standard portgroup remove -p XCU_Network0 -v vSwitchUSB0\n"
              "esxcli network vswitch standard remove -v vSwitchUSB0\n"
              "esxcli network vswitch standard portgroup remove -p XCU_Network1 -v vSwitchUSB1\n"
              "esxcli network vswitch standard remove -v vSwitchUSB1\n"
              "esxcli network vswitch standard portgroup remove -p XCU_Network2 -v vSwitchUSB2\n"
              "esxcli network vswitch standard remove -v vSwitchUSB2\n"
              "esxcli network vswitch standard portgroup remove -p XCU_Network3 -v vSwitchUSB3\n"
              "esxcli network vswitch standard remove -v vSwitchUSB3\n"
              "rm -rf /etc/cim/zav/nodemapping\n");
    ASSERT_EQ(GetAvailableInterfaces(&ifs), 0);
    EXPECT_EQ(ifs.count, 0);
    ASSERT_EQ(GetPortGroupFromESXiIP("169.254.96.120", port_group), 0);
    EXPECT_STREQ(port_group, "");
}

// A port group with two uplinks shows them as one list: no single NIC.
TEST_F(HostNetwork, AnUplinkListIsNoNicName) {
    ASSERT_EQ(SetupNetworkInterface("vusb0", 2), 0);
    // The second uplink is added by a direct command, since SetupNetworkInterface gives a switch
    // just the one NIC it is called with.
    ASSERT_EQ(ExecuteCMD("esxcli network vswitch standard uplink add -u vusb1 -v vSwitchUSB2", "r",
                         nullptr),
              0);
    char nic[XCUNT_UPLINK_NIC_LEN] = "junk";
    ASSERT_EQ(GetNicFromPortGroup("XCU_Network2", nic), 0);
    EXPECT_STREQ(nic, "");
    // This port group was never built, and the answer is the same as for the list above: success
    // with an empty name. A caller can't tell the two apart.
    ASSERT_EQ(GetNicFromPortGroup("XCU_Network3", nic), 0);
    EXPECT_STREQ(nic, "");
}

// Most of these values begin with a valid name, so a check of the beginning alone would let them
// through. SetupNetworkInterface and GetNicFromESXiIP refuse with -1, the others with 1.
TEST_F(HostNetwork, ValuesThatAreNotNamesNeverReachAShell) {
    const char *marker = "/tmp/xcunt_injected";
    char addr[XCUNT_ADDRESS_LEN] = "junk";
    char port_group[XCUNT_PORT_GROUP_LEN] = "junk";
    char nic[XCUNT_ADDRESS_LEN] = "junk";
    EXPECT_EQ(SetupNetworkInterface("vusb0;touch /tmp/xcunt_injected", 0), -1);
    EXPECT_EQ(SetupNetworkInterface(nullptr, 0), -1);
    EXPECT_EQ(SetupNetworkWithDHCP("vmk1 && touch /tmp/xcunt_injected"), 1);
    EXPECT_EQ(SetupNetworkWithDHCP(nullptr), 1);
    EXPECT_EQ(GetInterfaceIP("vmk1|touch /tmp/xcunt_injected", addr, nullptr), 1);
    // A refusal also empties the output, so a caller that ignores the result doesn't go on with
    // old text.
    EXPECT_STREQ(addr, "");
    EXPECT_EQ(GetESXiIPFromInterface(nullptr, addr), 1);
    EXPECT_EQ(GetPortGroupFromESXiIP("1.2.3.4;touch /tmp/xcunt_injected", port_group), 1);
    EXPECT_STREQ(port_group, "");
    EXPECT_EQ(GetNicFromPortGroup("XCU_Network0$(touch /tmp/xcunt_injected)", nic), 1);
    EXPECT_STREQ(nic, "");
    EXPECT_EQ(GetNicFromESXiIP("`touch /tmp/xcunt_injected`", nic), -1);
    // The marker would show that the added touch ran, and the empty log shows that no hypervisor
    // command ran either.
    EXPECT_FALSE(exists(marker));
    EXPECT_EQ(commands_log(), "");
}

}  // namespace
