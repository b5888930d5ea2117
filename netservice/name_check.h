/*
 * Shapes of the values that XCUNTService takes from command output and puts
 * into further commands. A value of any other shape is treated as not found,
 * so nothing read from the hypervisor's output can change what a shell runs.
 */
#ifndef XCUNT_NAME_CHECK_H
#define XCUNT_NAME_CHECK_H

#include <cstddef>
#include <string_view>

namespace xcu::netservice {

/* Longest values the service keeps, each without its terminator. */
inline constexpr std::size_t kNicNameMax = 9;       /* LAN-over-USB NIC in the NIC list */
inline constexpr std::size_t kInterfaceNameMax = 4; /* vmk0 to vmk9 */
inline constexpr std::size_t kPortGroupMax = 12;    /* XCU_Network0 to XCU_Network9 */
inline constexpr std::size_t kUplinkNicMax = 5;     /* uplink of a port group, vusb0 to vusb9 */
inline constexpr std::size_t kAddressMax = 19;      /* an address in a 20-byte buffer */

/* "vusb" and decimal digits, at most max characters in all. */
bool is_nic_name(std::string_view s, std::size_t max);
/* "vmk" and decimal digits, at most kInterfaceNameMax characters. */
bool is_interface_name(std::string_view s);
/* "XCU_Network" and decimal digits, at most kPortGroupMax characters. */
bool is_port_group_name(std::string_view s);
/* Four decimal octets of 1 to 3 digits, each at most 255, joined by dots. */
bool is_dotted_quad(std::string_view s);

}  // namespace xcu::netservice

#endif
