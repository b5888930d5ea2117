/*
 * The service's jobs: building the in-band network to every XCU, and working
 * out which node sits behind each XCU interface to write the node mapping file.
 *
 * The mapping table is a node_table whose four entries each own four text
 * buffers of XCU_TEXT_LEN (20) bytes; DestroyMappingTable releases it.
 */
#ifndef XCUNT_MAPPING_H
#define XCUNT_MAPPING_H

#include "host_network.h"
#include "xcuaccess/nodemap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry i: node i, logic ID i, "IPMI<i>", "vusb<i>", empty addresses; count 0.
 * Null when memory runs out. */
node_table *InitializeMappingTable(void);
/* Releases the table and its buffers; null is accepted. 0. */
int DestroyMappingTable(node_table *table);
/* A switch, port group and interface per LAN-over-USB NIC, then DHCP on every
 * XCU interface. out may be null. 0, or 1 for a null table. */
int ConfigNetwork(node_table *table, cmd_output *out);
/* Fills the table from the XCU interfaces, writes the node mapping file and
 * releases the table; a value too long for its field is left out, never cut.
 * 0. */
int GenerateMappingConfig(node_table *table);
/* Writes the time stamp, the header and the first count rows. 0, or 1 when
 * the table is null or the file can't be written. */
int SaveMappingFile(node_table *table);

#ifdef __cplusplus
}
#endif

#endif
