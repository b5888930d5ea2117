/*
 * The importer's driver and staging: the state file, the firmware build and
 * node count over IPMI, the walk over node 0's namespaces and classes, and
 * the staging tree for every node.
 *
 * State file /etc/cim/zav/xcu_fw_schema: the keys SCHEMA_STATE, FW_VERSION,
 * XCU_NODE_NUM and PROCESSING_TIMES, one line each as
 * KEY = "VALUE"\n, the whole file rewritten at every change.
 */
#ifndef XCUSCHEMA_GET_XCU_SCHEMA_H
#define XCUSCHEMA_GET_XCU_SCHEMA_H

#include <cmpidt.h>

#include "xcuaccess/nodemap.h"
#include "xcuschema/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes count entries (4) of the tables, creating /etc/cim/zav/ when
 * missing. 0, or -1 when the directory or the file cannot be made, a value
 * holds a double quote or a line end (the file could not be read back), or
 * the file system refused the text.
 */
int write_state_file(const char (*keys)[XCU_STATE_TEXT_LEN],
                     const char (*values)[XCU_STATE_TEXT_LEN], int count);

/*
 * The firmware build identifier (build_id: XCU_BUILD_ID_LEN bytes) of the
 * complex's node 0 and the complex's node count (at most 4). 0 with both
 * set, -1 on failure. A value with a byte outside printable ASCII or a
 * double quote counts as not a text value; a value longer than the bytes
 * received fails as too long for its payload.
 */
int getXCUfromIPMI(char *build_id, int *node_count);

/* 0 once the namespaces were walked; -1 when the listing failed. The caller judges status. */
int get_xcu_schema(node_table *table, CMPIStatus *status);
/*
 * The XCU's namespaces as "name;name;..." (malloc'ed, caller frees), or null.
 * A name that does not fit the XCU_NS_LIST_LEN list, or of XCU_NS_NAME_LEN
 * characters or more, is left out.
 */
char *get_name_space(node_table *table, CMPIStatus *status);
/* The classes of one namespace, full set: 0, or -1 when the XCU cannot be connected. */
int get_class_schema(node_table *table, const char *ns, CMPIStatus *status);
/* The same with the reduced set (flag file /tmp/CERT_FLAG present). */
int get_class_schema_new(node_table *table, const char *ns, CMPIStatus *status);
/* Full set: 1 to take the class, 0 to leave it out; cimv2 is 1 for a cimv2 namespace. */
int filterPn(const char *class_name, int cimv2);
/* Reduced set: 1 for one of its four classes. */
int filter(const char *class_name);

/*
 * The stage tree /tmp/xpt/stage/ for node_num nodes (1 to 4) from the work
 * tree schema_path, or, when it is null, from /bootbank/cimstgc.tgz. 0, or
 * non-zero with the stage tree removed.
 */
int porpulate_xcu_reposity(int node_num, const char *schema_path);

#ifdef __cplusplus
}
#endif

#endif
