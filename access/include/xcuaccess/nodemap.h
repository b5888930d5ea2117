/*
 * Node network map: the node mapping file /etc/cim/zav/nodemapping, the node
 * table filled from it, its time stamp, and the re-configuration request.
 *
 * Conventions: every text buffer passed in belongs to the caller and has
 * XCU_TEXT_LEN (20) bytes; a value is copied into it only when found, and it is
 * always terminated. A value of 20 characters or more does not fit and counts
 * as missing from its row (a cut address or path would name something else).
 * The buffers of a node_table are allocated (malloc) by InitializeTable and
 * live as long as the table; a second InitializeTable allocates new ones. No
 * function takes a lock: the file is shared between processes without
 * coordination, and the diagnostic log lines of each function are written as
 * the functions run.
 */
#ifndef XCUACCESS_NODEMAP_H
#define XCUACCESS_NODEMAP_H

#include "xcuaccess/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct node_entry {
    int node;        /* the entry's index, 0 to 3 */
    int logic_id;    /* logic ID of the node */
    char *ipmi_path; /* IPMI device path (column DevPath), 20 bytes */
    char *nic;       /* host NIC of the link (column NIC), 20 bytes */
    char *host_addr; /* host-side address of the link (column ESXiIP), 20 bytes */
    char *xcu_addr;  /* the XCU's in-band address (column XCUIP), 20 bytes */
} node_entry;

typedef struct node_table {
    long timestamp; /* time stamp of line 1 */
    node_entry entries[XCU_MAX_NODES];
    int count; /* number of node rows in the file */
} node_table;

/* Allocates the entries' buffers (empty) and numbers the entries. 0, or -1. */
int InitializeTable(node_table *table);
/*
 * Fills the table from the file. 0, or -1: for a null table or one whose
 * buffers were never set up (the file is kept), and for a file that can't be
 * read whole (the file is deleted). Rows beyond the fourth are not read (count
 * stays at most 4); a file without its time stamp line and header fails.
 * Entries at and beyond count keep their contents.
 */
int GetNetTable(node_table *table);
/*
 * mode 1 forces a re-configuration request; others ask only when the map is
 * missing or its time stamp is 900 seconds old or older. A request raises
 * /tmp/networkflag and waits up to 26 x 5 seconds for it to disappear. 0 when
 * fresh or answered, -1 otherwise, at once when the flag can't be raised: a
 * link, a FIFO, a directory or another user's file at its path.
 */
int cfgnetwork(int mode);
/* 0 with the time stamp, -1 when the file or its time stamp line is missing (or timestamp is null).
 */
int gettimestamp(long *timestamp);
/* mode 0 writes the current time, 1 writes 0. 1 when the file can't be read, else 0. */
int updatetimestamp(int mode);
/* 0 with the count, 1 when the file can't be opened (count 0), -1 for a null pointer. */
int getNodeNumber(int *count);
/* Values of the row whose LogicID equals logic_id: 0 when found, 1 otherwise. */
int getXCUIP(char *buf, int logic_id);
int getESXiIP(char *buf, int logic_id);
int getIPMI(char *buf, int logic_id);

#ifdef __cplusplus
}
#endif

#endif
