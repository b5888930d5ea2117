/*
 * Which XCU, IPMI device and logic ID belong together: the addresses an IPMI
 * device reports for its LAN-over-USB link, the fixed XCU addresses of the
 * logic IDs, and the multi-node complex descriptor.
 *
 * Address buffers have XCUNT_ADDRESS_LEN (20) bytes, device path buffers
 * XCUNT_DEV_PATH_LEN (30) bytes; all belong to the caller.
 */
#ifndef XCUNT_XCU_LOOKUP_H
#define XCUNT_XCU_LOOKUP_H

#include "host_network.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XCUNT_DEV_PATH_LEN 30

/* The XCU and host-side addresses the device reports; both buffers are left
 * untouched when it does not answer. 0 when the device could be opened, -1 otherwise. */
int GetXCUIPFromDevPath(const char *dev_path, char *xcu_addr, char *host_addr);
/* The first device /dev/ipmi0, 1, ... that reports this XCU address. 0, or -1
 * (dev_path empty) once a device can't be opened. */
int GetDevPathFromXCUIP(const char *xcu_addr, char *dev_path);
/* The XCU behind a VMkernel interface: the device whose XCU shares the
 * interface's network, else the interface's address with 118 as last octet. */
int GetXCUIPFromInterface(const char *iface, char *xcu_addr);
/* Logic ID 0 to 3 of one of the four fixed XCU addresses, or -1. */
int GetLogicIDFromXCUIP(const char *xcu_addr);
/* Device of the logic ID in the host's partition. 0 found, 1 no multi-node
 * complex ("/dev/ipmi0" given), -1 not found or its path too long for dev_path
 * (dev_path untouched). */
int GetDevPathFromLogicID(int logic_id, char *dev_path);
/* Logic ID of the node behind the device. 0 found, 1 no multi-node complex
 * (logic ID 0 given), -1 not found (logic_id untouched). */
int GetLogicIDFromDevPath(const char *dev_path, int *logic_id);

#ifdef __cplusplus
}
#endif

#endif
