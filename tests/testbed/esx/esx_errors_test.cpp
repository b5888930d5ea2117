// Refused commands: exit status 1, the reason on standard error, nothing on
// standard output, and the state exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "esx_test_support.h"

namespace xcu::test {
namespace {

using ErrorTest = EsxTest;

// The message is matched as a prefix, so an entry such as "Usage: esxcli" can leave out the rest
// of what the command prints.
struct Case {
    std::string command;  // split at blanks
    std::string message;  // expected at the start of standard error
};

// There is no quoting: a table command can't carry an argument with a blank in it, such as the
// port group name "Management Network".
std::vector<std::string> words(const std::string &command) { return fields(command); }

TEST_F(ErrorTest, RefusedCommandsChangeNothing) {
    // The entries rely on the network built below: vSwitchUSB0 with uplink vusb0, port group
    // XCU_Network0, and vmk1 on it. vSwitchUSB9, XCU_Network1, vusb9 and vmk9 must stay absent.
    // The NIC vusb1 does exist, so adding it to vSwitchUSB9 can only be refused for the switch.
    const std::vector<Case> cases = {
        {"esxcli network vswitch standard add -v vSwitch0",
         "Error: A virtual switch named vSwitch0 already exists"},
        {"esxcli network vswitch standard add",
         "Error: Missing required parameter -v|--vswitch-name"},
        {"esxcli network vswitch standard add -v",
         "Error: Missing value for option -v|--vswitch-name"},
        {"esxcli network vswitch standard add -v X --ports 8", "Error: Invalid option --ports"},
        {"esxcli network vswitch standard remove -v vSwitchUSB9",
         "Error: Unable to find virtual switch vSwitchUSB9"},
        {"esxcli network vswitch standard remove -v vSwitchUSB0",
         "Error: Virtual switch vSwitchUSB0 is in use by interface vmk1"},
        {"esxcli network vswitch standard list -v vSwitchUSB9",
         "Error: Unable to find virtual switch vSwitchUSB9"},
        {"esxcli network vswitch standard uplink add -u vusb1 -v vSwitchUSB9",
         "Error: Unable to find virtual switch vSwitchUSB9"},
        {"esxcli network vswitch standard uplink add -u vusb9 -v vSwitchUSB0",
         "Error: Unable to find NIC vusb9"},
        {"esxcli network vswitch standard uplink add -u vusb0 -v vSwitch0",
         "Error: NIC vusb0 is already an uplink of virtual switch vSwitchUSB0"},
        {"esxcli network vswitch standard portgroup add -p XCU_Network0 -v vSwitch0",
         "Error: A port group named XCU_Network0 already exists"},
        {"esxcli network vswitch standard portgroup add -p XCU_Network1 -v vSwitchUSB9",
         "Error: Unable to find virtual switch vSwitchUSB9"},
        {"esxcli network vswitch standard portgroup remove -p XCU_Network0 -v vSwitchUSB0",
         "Error: Port group XCU_Network0 is in use by interface vmk1"},
        {"esxcli network vswitch standard portgroup remove -p XCU_Network0 -v vSwitch0",
         "Error: Unable to find port group XCU_Network0 on virtual switch vSwitch0"},
        {"esxcli network vswitch standard portgroup remove -p XCU_Network1 -v vSwitchUSB0",
         "Error: Unable to find port group XCU_Network1 on virtual switch vSwitchUSB0"},
        {"esxcli network ip interface add -p XCU_Network1",
         "Error: Unable to find port group XCU_Network1"},
        {"esxcli network ip interface add -p XCU_Network0 -i vmk1",
         "Error: Interface vmk1 already exists"},
        {"esxcli network ip interface add -p XCU_Network0 -i eth0",
         "Error: Invalid interface name \"eth0\""},
        {"esxcli network ip interface remove -i vmk9", "Error: Unable to find interface vmk9"},
        {"esxcli network ip interface remove",
         "Error: Missing required parameter -i|--interface-name"},
        {"esxcli network ip interface ipv4 set -i vmk9 -t dhcp",
         "Error: Unable to find interface vmk9"},
        {"esxcli network ip interface ipv4 set -i vmk1 -t auto",
         "Error: Invalid value \"auto\" for -t|--type: use dhcp, none or static"},
        {"esxcli network ip interface ipv4 set -i vmk1",
         "Error: Missing required parameter -t|--type"},
        {"esxcli network ip interface ipv4 set -i vmk1 -t static -I 192.0.2.5",
         "Error: A static configuration needs -I|--ipv4 and -N|--netmask"},
        {"esxcli network ip interface ipv4 set -i vmk1 -t static -I 192.0.2 -N 255.255.255.0",
         "Error: Invalid IPv4 address \"192.0.2\""},
        {"esxcli network ip interface ipv4 set -i vmk1 -t static -I 192.0.2.5 -N 255.0.255.0",
         "Error: Invalid IPv4 netmask \"255.0.255.0\""},
        {"esxcli network ip interface ipv4 set -i vmk1 -t dhcp -I 192.0.2.5",
         "Error: -I|--ipv4 and -N|--netmask only go with --type static"},
        {"esxcli network ip interface ipv4 get -i vmk9", "Error: Unable to find interface vmk9"},
        {"esxcli network ip route list",
         "Error: Unknown command or namespace network ip route list"},
        {"esxcli", "Usage: esxcli"},
        {"xcuesx vim-cmd", "xcuesx: unknown command vim-cmd"},
        {"xcuesx --dhcp-answer state.json vmk1",
         "Usage: xcuesx --dhcp-answer STATE INTERFACE REQUEST"},
        {"esxcfg-nics -a", "esxcfg-nics: only -l|--list is supported"},
        {"esxcfg-vmknic", "esxcfg-vmknic: only -l|--list is supported"},
        {"esxcfg-vswitch -l -v", "esxcfg-vswitch: only -l|--list is supported"},
    };
    // Built once, outside the loop. As a refused command must leave the state alone, each entry
    // starts from the same network, and the table's order matters only for the log line checked at
    // the end.
    build_network("vusb0", 0);
    const std::string state = read_file("state.json");
    // read_file gives "" for a file that isn't there, so without this check a missing state file
    // would compare equal in every round and prove nothing.
    ASSERT_FALSE(state.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // run is needed here, not shell, because the exit status and the two output streams are
        // judged separately.
        Result r = run(words(c.command));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can only match at the very start, so the result is 0 for a message
        // that begins with the expected text and npos otherwise.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // Comparing inside the loop lets the trace name the command that changed the file.
        EXPECT_EQ(read_file("state.json"), state);
    }
    // Every invocation is logged, refused ones too.
    EXPECT_EQ(lines(read_file("commands.log")).back(), "esxcfg-vswitch -l -v");
}

// Each case spoils one thing the command depends on, then expects the plainest listing to fail
// with status 1 and a reason instead of a partial table.
TEST_F(ErrorTest, UnusableEnvironmentIsReported) {
    struct EnvCase {
        std::string name;
        // Called after fresh_state, so it can take away the variable set there or write to the new
        // state path.
        std::function<void()> arrange;
        std::string message;
    };
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    // SimEnvironment::SetUp has already asserted that the variable is set.
    const std::string scenario = getenv("XCU_SCENARIO");
    const std::vector<EnvCase> cases = {
        {"no state variable", [] { unsetenv("XCU_ESX_STATE"); },
         "esxcfg-nics: XCU_ESX_STATE is not set; it must name the simulator's state file"},
        {"missing scenario", [] { setenv("XCU_SCENARIO", "/nonexistent/scenario.json", 1); },
         "cannot read the scenario: "},
        {"damaged state",
         [this] {
             // fresh_state only chooses a folder name and std::ofstream makes no folders, so a
             // command has to run first to put the folder there.
             run({"esxcfg-nics", "-l"});
             // This replaces the whole file with an array that is never closed, which is not valid
             // JSON. The unnamed stream is closed at the end of the statement, so the text is in
             // the file before the next command starts.
             std::ofstream(state_path()) << "{\"nics\": [";
         },
         "the state file "},
    };
    for (const EnvCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets XCU_ESX_STATE again, which also undoes the unsetenv of the first case.
        fresh_state();
        c.arrange();
        Result r = run({"esxcfg-nics", "-l"});
        // fresh_state doesn't touch the scenario variable, so it is put back here; otherwise the
        // missing path would carry over into the next case and into later tests.
        setenv("XCU_SCENARIO", scenario.c_str(), 1);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
}

}  // namespace
}  // namespace xcu::test
