/*
 * The public headers are plain C: this file is compiled by the C compiler,
 * includes every one of them, takes the address of every exported function
 * and checks the sizes that callers and files rely on.
 */
#include <stddef.h>

#include "xcuaccess/credential.h"
#include "xcuaccess/diag_log.h"
#include "xcuaccess/ipmi.h"
#include "xcuaccess/limits.h"
#include "xcuaccess/multinode.h"
#include "xcuaccess/nodemap.h"
#include "xcuaccess/xcu_discovery.h"

/* Most of this is checked while compiling: constants, field sizes and offsets that differ from the
   expected numbers stop the build. The two tables then take function addresses, which makes the
   linker resolve each name listed. The function at the end walks both tables at run time and gives
   the C++ test one number to compare: the count of the first table, or -1 if the second has a gap. */
_Static_assert(XCU_TEXT_LEN == 20, "addresses, device paths and ports take 20 bytes");
_Static_assert(XCU_MAX_NODES == 4, "a server has at most four nodes");
_Static_assert(XCU_IPMI_RESP_MAX == 272, "IPMI_MAX_MSG_LENGTH");
_Static_assert(XCU_MULTINODE_RESP_LEN == 128, "multi-node response buffers");
_Static_assert(XCU_CREDENTIAL_LEN == 8, "user ID and password are 8 bytes");
_Static_assert(XCU_DEVICE_LIST_LEN == 1024, "device list text");
_Static_assert(XCU_SLP_URL_LEN == 100, "service URL buffer of a search");
/* sizeof doesn't evaluate its operand, so the null pointer is never followed; it only names the
   member. */
_Static_assert(sizeof(((slp_ports *)0)->http_port) == 20 &&
                   sizeof(((slp_ports *)0)->https_port) == 20,
               "port texts of 20 bytes");
/* The two 20-byte texts lie back to back with no padding between them. */
_Static_assert(offsetof(slp_ports, http_port) == 0 && offsetof(slp_ports, https_port) == 20,
               "http_port first");

/* Dividing by the size of one entry gives the number of elements, whatever a node_entry grows to. */
_Static_assert(sizeof(((node_table *)0)->entries) / sizeof(node_entry) == XCU_MAX_NODES,
               "four node entries");
_Static_assert(sizeof(((complex_node *)0)->tag80_bytes) == 16, "sub-tag 0x80");
_Static_assert(sizeof(((complex_node *)0)->tag81_bytes) == 8, "sub-tag 0x81");
_Static_assert(sizeof(((complex_node *)0)->tag82_bytes) == 2, "sub-tag 0x82");
_Static_assert(sizeof(((complex_node *)0)->dev_path) == 256, "node device path");
/* The fields follow each other closely: tag82_bytes at 16 takes 2 bytes and ends at 18, where
   tag81_bytes starts, and its 8 bytes end at 26, where tag83 starts. Moving or resizing one shifts
   those behind it. */
_Static_assert(offsetof(complex_node, tag82_bytes) == 16 &&
                   offsetof(complex_node, tag81_bytes) == 18 &&
                   offsetof(complex_node, tag83) == 26 &&
                   offsetof(complex_node, local_info_byte) == 32 &&
                   offsetof(complex_node, dev_path) == 33,
               "node record fields in their order");
_Static_assert(sizeof(((complex_descriptor *)0)->tag01_bytes) == 4, "tag 0x01");
_Static_assert(sizeof(((complex_descriptor *)0)->tag02_bytes) == 2, "tag 0x02");
/* One byte limits the count of node records to 255. */
_Static_assert(sizeof(((complex_descriptor *)0)->node_entries) == 1, "node count is one byte");

/* Every exported function of the library, by address. */
static void *const exported[] = {
    (void *)&xcu_log,
    (void *)&connect_ipmi,
    (void *)&disconnect_ipmi,
    (void *)&send_kcs_IPMI_command,
    (void *)&util_get_xcu_credential,
    (void *)&setup_multinode,
    (void *)&clean_parsed_complex,
    (void *)&get_scalability,
    (void *)&read_complex_descriptor,
    (void *)&parse_complex_descriptor,
    (void *)&get_local_node_info,
    (void *)&num_nodes_in_partition,
    (void *)&get_lan_over_usb_path,
    (void *)&InitializeTable,
    (void *)&GetNetTable,
    (void *)&cfgnetwork,
    (void *)&gettimestamp,
    (void *)&updatetimestamp,
    (void *)&getNodeNumber,
    (void *)&getXCUIP,
    (void *)&getESXiIP,
    (void *)&getIPMI,
};

/* The SLP discovery's exported functions: each must resolve, or the count fails. */
static void *const discovery_exported[] = {
    (void *)&util_init_slp_discovery,
    (void *)&util_find_service,
    (void *)&util_find_attr,
    (void *)&util_slp_srv_callback,
    (void *)&util_attr_callback,
    (void *)&util_attr_callback_2,
    (void *)&util_xcu_addr_slp_discovery,
    (void *)&util_usb_ip_attr_callback,
};

/* The C++ test repeats this declaration as extern "C", so a change of signature must be made in
   both places. */
int xcuaccess_headers_exported_count(void);
int xcuaccess_headers_exported_count(void) {
    int n = 0;
    for (size_t i = 0; i < sizeof exported / sizeof exported[0]; ++i) {
        /* The comparison is 1 or 0, so the 22 entries add up to 22. A function added to this table
           raises the number the C++ test must expect. */
        n += exported[i] != NULL;
    }
    for (size_t i = 0; i < sizeof discovery_exported / sizeof discovery_exported[0]; ++i) {
        /* Discovery functions are not counted; -1 can never equal the expected count. */
        if (discovery_exported[i] == NULL) {
            return -1;
        }
    }
    return n;
}
