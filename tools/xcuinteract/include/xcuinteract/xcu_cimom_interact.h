/*
 * libxcuinteract: which kinds of firmware a node's XCU can install.
 *
 * get_xcu_support_fw_type asks the XCU of the table's first entry (its
 * xcu_addr, host_addr and ipmi_path) for the SupportedTargetTypes of its
 * first CIM_SoftwareInstallationServiceCapabilities instance that has them,
 * and writes them from the start of buf (size bytes, the caller's), each
 * followed by ";" and the whole terminated: "A;B;C;". A type that would not
 * fit with its ";" and the terminator ends the text before it. Returns -1 when
 * no connection could be opened, 0 otherwise, also when nothing was found
 * (then buf is untouched: pass a zeroed buffer and test it). Keeps no state
 * of its own; the connection cache it shares is safe for threads.
 */
#ifndef XCUINTERACT_XCU_CIMOM_INTERACT_H
#define XCUINTERACT_XCU_CIMOM_INTERACT_H

#include "xcuaccess/nodemap.h"

#ifdef __cplusplus
extern "C" {
#endif

int get_xcu_support_fw_type(node_table *table, char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif
