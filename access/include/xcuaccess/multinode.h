/*
 * Multi-node complex discovery: the complex descriptor and local node
 * information over IPMI, and the tie between the descriptor's nodes and the
 * host's IPMI devices.
 *
 * A caller of setup_multinode passes a zeroed record and always calls
 * clean_parsed_complex on it afterwards, whatever the result.
 */
#ifndef XCUACCESS_MULTINODE_H
#define XCUACCESS_MULTINODE_H

#include <stdint.h>

#include "xcuaccess/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct complex_node {
    uint8_t tag80_bytes[16];
    uint8_t tag82_bytes[2];
    uint8_t tag81_bytes[8];
    uint8_t tag83;
    uint8_t tag84;
    uint8_t logic_id;     /* logic ID within the partition; 0 is the primary node */
    uint8_t partition_id; /* partition the node belongs to */
    uint8_t tag87;
    uint8_t tag88;
    uint8_t local_info_byte;                 /* byte 1 of the node's own local node information */
    char dev_path[XCU_COMPLEX_DEV_PATH_LEN]; /* host IPMI device of the node, or empty */
} complex_node;

typedef struct complex_descriptor {
    uint8_t tag01_bytes[4];
    uint8_t tag02_bytes[2];
    uint8_t node_entries; /* number of node records */
    complex_node *nodes;  /* node_entries records, owned; released by clean_parsed_complex */
} complex_descriptor;

typedef struct multinode_info {
    int is_multinode;
    int node_count;
    int partition_nodes;
    int primary_index;
    complex_descriptor complex;
} multinode_info;

/* 0 or -1; prints its progress lines on standard output. */
int setup_multinode(multinode_info *info);
/* Releases info->complex.nodes (null is fine) and clears the pointer. */
void clean_parsed_complex(multinode_info *info);
/* 1 scalable complex, 0 not scalable, -1 request failed. */
int get_scalability(int fd);
/*
 * 0 with *buf a malloc'ed buffer of *len bytes that the caller frees, or -1
 * with *buf null and *len 0. An XCU that goes on announcing more data beyond
 * XCU_COMPLEX_DESCRIPTOR_MAX bytes or pieces fails the read.
 */
int read_complex_descriptor(int fd, uint8_t **buf, int *len);
/*
 * 0 or -1. cd->nodes must be null on entry (a zeroed record). The descriptor
 * must announce its node count once, before the first node entry, carry no
 * more node entries than announced, and end every entry and sub-entry within
 * the data; otherwise, as for a wrong length or a count of 0, the parse fails
 * and no node records are left allocated.
 */
int parse_complex_descriptor(const uint8_t *data, int len, complex_descriptor *cd);
/* 0 with bytes 1 to 3 of a successful answer of more than 3 bytes, or -1. */
int get_local_node_info(int fd, uint8_t *info, uint8_t *logic_id, uint8_t *partition_id);
int num_nodes_in_partition(const complex_descriptor *cd, int partition_id);
/*
 * The /dev entries whose names contain "ipmi", as "/dev/NAME;" texts into buf
 * (capacity bytes, always terminated), *count of them. -1 when /dev can't be
 * read or the list does not fit (what fitted is kept).
 */
int get_lan_over_usb_path(char *buf, int capacity, int *count);

#ifdef __cplusplus
}
#endif

#endif
