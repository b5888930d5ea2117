// Picking fields out of command output lines, and the shapes a value must
// have before it goes into a further command.
#include <gtest/gtest.h>

#include <string>

#include "host_network.h"
#include "name_check.h"

namespace {

// A source line, its separator, the field's number counted from 0, and the text expected in the
// destination.
struct TokenCase {
    const char *src;
    char sep;
    int index;
    const char *want;
};

const char kVmknicLine[] =
    "vmk1       XCU_Network0          IPv4      169.254.95.120     255.255.255.0   "
    "169.254.95.255\n";

const TokenCase kTokenCases[] = {
    {kVmknicLine, ' ', 0, "vmk1"},
    {kVmknicLine, ' ', 1, "XCU_Network0"},
    {kVmknicLine, ' ', 3, "169.254.95.120"},
    {kVmknicLine, ' ', 5, "169.254.95.255\n"},     // a later last field keeps its line end
    {kVmknicLine, ' ', 6, ""},                     // fewer fields than asked for
    {"vusb0\n", ' ', 0, "vusb0"},                  // field 0 loses the line end
    {"vusb0", ' ', 0, "vusb0"},                    // and nothing else when there is none
    {"   vusb1  Pseudo cdce\n", ' ', 0, "vusb1"},  // leading blanks skipped
    {"   vusb1  Pseudo cdce\n", ' ', 2, "cdce\n"},
    {"169.254.95.120", '.', 3, "120"},
    {"169.254.95.120", '.', 0, "169"},
    {"169..254", '.', 1, "254"},  // a run of separators is one
    {"", ' ', 0, ""},
    {"\n", ' ', 0, ""},
    {"   ", ' ', 2, ""},
    {"a b", ' ', -1, ""},
};

// Each row returns 0, even when the field isn't there or the index is negative. A missing field
// shows only as an empty text, so callers must look at the destination.
TEST(GetToken, PicksTheFieldOfTheTable) {
    for (const TokenCase &c : kTokenCases) {
        // Old text in the destination makes sure that an empty result was really written.
        char dest[CMD_OUTPUT_LINE_LEN] = "junk";
        ASSERT_EQ(GetToken(dest, sizeof dest, c.src, c.sep, c.index), 0);
        EXPECT_EQ(std::string(dest), c.want) << "src \"" << c.src << "\" index " << c.index;
    }
}

// Six bytes hold five characters and the terminator, so "XCU_Network0" is cut to "XCU_N" without
// an error. A size of 0 leaves that text alone, and only null pointers give -1.
TEST(GetToken, CutsToTheDestinationAndRefusesNulls) {
    char small[6] = "xxxxx";
    EXPECT_EQ(GetToken(small, sizeof small, "XCU_Network0 0 1 vusb0\n", ' ', 0), 0);
    EXPECT_STREQ(small, "XCU_N");
    EXPECT_EQ(GetToken(small, 0, "abc", ' ', 0), 0);  // nothing written at all
    EXPECT_STREQ(small, "XCU_N");
    EXPECT_EQ(GetToken(nullptr, 4, "abc", ' ', 0), -1);
    EXPECT_EQ(GetToken(small, sizeof small, nullptr, ' ', 0), -1);
}

// The flags tell which checks must accept the value. An uplink name is also a NIC name, since the
// two differ only in the length allowed.
struct ShapeCase {
    const char *value;
    bool nic, uplink, interface, port_group, address;
};

// The whole value has to match: "vusb0;rm" and "vusb0\n" begin with a good name and are still
// refused. Interface and port group names end in a single digit, so "vmk10" and "XCU_Network12"
// fail. An address needs four parts, none empty, none above 255 and none as long as "0004".
const ShapeCase kShapeCases[] = {
    {"vusb0", true, true, false, false, false},
    {"vusb12345", true, false, false, false, false},    // 9 characters: a listed NIC, not an uplink
    {"vusb123456", false, false, false, false, false},  // 10 characters
    {"vusb", false, false, false, false, false},
    {"vusb0;rm", false, false, false, false, false},
    {"vusb0\n", false, false, false, false, false},
    {"vmk1", false, false, true, false, false},
    {"vmk10", false, false, false, false, false},
    {"vmk", false, false, false, false, false},
    {"vmk1 x", false, false, false, false, false},
    {"XCU_Network0", false, false, false, true, false},
    {"XCU_Network12", false, false, false, false, false},
    {"XCU_Network", false, false, false, false, false},
    {"XCU_Network0|sh", false, false, false, false, false},
    {"169.254.95.120", false, false, false, false, true},
    {"0.0.0.0", false, false, false, false, true},
    {"255.255.255.255", false, false, false, false, true},
    {"256.1.1.1", false, false, false, false, false},
    {"1.2.3", false, false, false, false, false},
    {"1.2.3.4.5", false, false, false, false, false},
    {"1.2..4", false, false, false, false, false},
    {"1.2.3.0004", false, false, false, false, false},
    {"1.2.3.4;id", false, false, false, false, false},
    {"", false, false, false, false, false},
};

TEST(NameShapes, AcceptOnlyTheNamesTheServiceMakes) {
    for (const ShapeCase &c : kShapeCases) {
        SCOPED_TRACE(c.value);
        // The same check runs twice with different length limits: "vusb12345", at 9 characters,
        // passes this one and fails the next.
        EXPECT_EQ(xcu::netservice::is_nic_name(c.value, xcu::netservice::kNicNameMax), c.nic);
        EXPECT_EQ(xcu::netservice::is_nic_name(c.value, xcu::netservice::kUplinkNicMax), c.uplink);
        EXPECT_EQ(xcu::netservice::is_interface_name(c.value), c.interface);
        EXPECT_EQ(xcu::netservice::is_port_group_name(c.value), c.port_group);
        EXPECT_EQ(xcu::netservice::is_dotted_quad(c.value), c.address);
    }
}

}  // namespace
