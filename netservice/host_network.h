/*
 * Host network configuration: the hypervisor's standard switches, port groups
 * and VMkernel interfaces towards every XCU, through the host's network
 * commands run in a shell pipe. Values are picked out of the commands' output
 * by field position. No state is kept; every call asks the hypervisor anew.
 *
 * Buffers belong to the caller. Values taken from command output are checked
 * against their shapes (vusbN, vmkN, XCU_NetworkN, a dotted quad) before they
 * are kept or put into a further command; any other value is not found.
 */
#ifndef XCUNT_HOST_NETWORK_H
#define XCUNT_HOST_NETWORK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CMD_OUTPUT_LINES 4
#define CMD_OUTPUT_LINE_LEN 256

/* The first lines of a command's output, each with its line end. */
typedef struct cmd_output {
    char lines[CMD_OUTPUT_LINES][CMD_OUTPUT_LINE_LEN];
    int count;
} cmd_output;

/* Size of the port group buffer of GetPortGroupFromESXiIP. */
#define XCUNT_PORT_GROUP_LEN 13
/* Size of the NIC buffer of GetNicFromPortGroup (and the least for GetNicFromESXiIP). */
#define XCUNT_UPLINK_NIC_LEN 6
/* Size of every address buffer. */
#define XCUNT_ADDRESS_LEN 20

/*
 * Runs cmd through the shell. With out, reads at most 4 lines of at most 255
 * characters with their line end into out->lines (the rest of a longer line
 * is passed over) and sets out->count. The command runs to its end before
 * this returns, for at most the command bound of the settings file
 * (command_timeout_seconds); one that overruns is killed and fails with no
 * lines. 0 when it could be started and ended in time, 1 otherwise.
 */
int ExecuteCMD(const char *cmd, const char *mode, cmd_output *out);

/*
 * Field index (0 = first) of src, fields separated by runs of sep, leading
 * blanks skipped. Field 0 loses a line end that ends the text; a later field
 * keeps it. Missing fields are empty. The field is cut to dest_size - 1
 * characters. 0, or -1 for a null dest or src.
 */
int GetToken(char *dest, size_t dest_size, const char *src, char sep, int index);

/* The LAN-over-USB NICs, one name per line; a NIC's place is its number N. A
 * line that names no NIC is left empty in its place and counted. */
int GetAvailableNics(cmd_output *out);
/* The VMkernel interfaces on XCU port groups, one name per line. 0, or 1 for null. */
int GetAvailableInterfaces(cmd_output *out);
/* Switch vSwitchUSB<n> with the NIC as uplink, port group XCU_Network<n> on it,
 * and an interface in it. 0, 1 when a command could not be started, -1 when
 * nic is null or not a NIC name. */
int SetupNetworkInterface(const char *nic, int n);
/* Switches the interface to DHCP. 0, or 1 (null or not an interface name). */
int SetupNetworkWithDHCP(const char *iface);
/* The interface's IPv4 address into addr (XCUNT_ADDRESS_LEN bytes), empty when
 * none is shown. scratch may be null. 0, or 1 (null or not an interface name). */
int GetInterfaceIP(const char *iface, char *addr, cmd_output *scratch);
/* As GetInterfaceIP, waiting up to 120 reads a second apart while the
 * address shows "0.0.0.0". */
int GetESXiIPFromInterface(const char *iface, char *addr);
/* Port group of the interface that holds addr. 0, or 1 (null or not an address). */
int GetPortGroupFromESXiIP(const char *addr, char *port_group);
/* Uplink NIC of the port group. 0, or 1 (null or not a port group name). */
int GetNicFromPortGroup(const char *port_group, char *nic);
/* Uplink NIC behind the interface that holds addr (empty when none does).
 * 0, or -1 when the port group lookup fails (null or not an address). */
int GetNicFromESXiIP(const char *addr, char *nic);
/* Removes the XCU interfaces, port groups and switches and the node mapping
 * file, printing each command before it is run. 0. */
int RemoveExistingNetwork(void);

#ifdef __cplusplus
}
#endif

#endif
