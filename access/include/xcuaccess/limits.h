/*
 * Buffer sizes and limits of the controller access library, each with its
 * reason. Callers own every buffer they pass in.
 */
#ifndef XCUACCESS_LIMITS_H
#define XCUACCESS_LIMITS_H

/* Addresses, device paths, NIC names and ports: 19 characters and a terminator. */
#define XCU_TEXT_LEN 20
/* Nodes of a server, and so entries of a node table. */
#define XCU_MAX_NODES 4
/* Readers of the node mapping file take lines of at most this many characters. */
#define XCU_NODEMAP_LINE_MAX 255
/* The longest IPMI response the transport takes (the driver's IPMI_MAX_MSG_LENGTH). */
#define XCU_IPMI_RESP_MAX 272
/* Response buffers of the multi-node requests. */
#define XCU_MULTINODE_RESP_LEN 128
/* The in-band user ID and the derived password: 8 bytes each, no terminator. */
#define XCU_CREDENTIAL_LEN 8
/* Device path of a node record of the complex descriptor. */
#define XCU_COMPLEX_DEV_PATH_LEN 256
/* The text that lists the host's IPMI devices during multi-node setup. */
#define XCU_DEVICE_LIST_LEN 1024
/* One "/dev/NAME;" item of that list; a longer name is not a usable device path. */
#define XCU_DEVICE_ITEM_LEN 256

/*
 * Times the transport re-issues a refused fetch of a response that poll has
 * already reported: a driver that keeps refusing would otherwise hold the
 * caller forever.
 */
#define XCU_IPMI_FETCH_REISSUE_MAX 100
/* How long the transport waits for a response. */
#define XCU_IPMI_TIMEOUT_MS 5000

/*
 * The complex descriptor is read in pieces until the XCU says it is complete.
 * A real one is a few hundred bytes; an XCU that keeps announcing more data
 * is cut off after this many bytes or pieces and the read fails.
 */
#define XCU_COMPLEX_DESCRIPTOR_MAX 16384

#endif
